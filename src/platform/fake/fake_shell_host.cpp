#include "platform/fake/fake_shell_host.h"

#include <fmt/format.h>

#include <memory>

#include "platform/page_message.h"

namespace kelvo::platform::fake {

FakeShellHost::FakeShellHost() : main_thread_(std::this_thread::get_id()) {}

void FakeShellHost::set_command_handler(CommandHandler h) { commands_ = std::move(h); }
void FakeShellHost::set_window_event_handler(WindowEventHandler h) {
  window_events_ = std::move(h);
}
void FakeShellHost::set_second_instance_handler(SecondInstanceHandler h) {
  second_instance_ = std::move(h);
}

int FakeShellHost::run_event_loop(std::function<std::expected<void, std::string>()> setup) {
  auto result = setup();
  std::lock_guard lock(mu_);
  if (!result) setup_error_ = result.error();
  return result ? 0 : 1;
}

void FakeShellHost::post_to_main(std::function<void()> fn) {
  std::lock_guard lock(mu_);
  posted_.push_back(std::move(fn));
}

bool FakeShellHost::on_main_thread() const { return std::this_thread::get_id() == main_thread_; }

void FakeShellHost::emit(std::string_view event, const nlohmann::ordered_json& payload) {
  std::function<void(const Event&)> hook;
  {
    std::lock_guard lock(mu_);
    if (throwing_event_ == event) throw std::runtime_error(fmt::format("emit {} broke", event));
    events_.push_back({std::string(event), payload});
    hook = emit_hook_;
  }
  if (hook) hook(Event{std::string(event), payload});
}

std::expected<void, std::string> FakeShellHost::create_window(const platform::WindowDefinition& def,
                                                              bool visible) {
  std::lock_guard lock(mu_);
  if (failing_window_ == def.label) return std::unexpected("couldn't create window " + def.label);
  windows_[def.label] = Window{def, visible, false, false, std::nullopt, std::nullopt};
  order_.push_back(def.label);
  return {};
}

bool FakeShellHost::has_window(std::string_view label) const {
  std::lock_guard lock(mu_);
  return windows_.find(label) != windows_.end();
}

bool FakeShellHost::window_shown(std::string_view label) const {
  std::lock_guard lock(mu_);
  auto it = windows_.find(label);
  return it != windows_.end() && it->second.visible && !it->second.minimized;
}

namespace {
template <typename F>
std::expected<void, std::string> change(
    std::mutex& mu, std::map<std::string, FakeShellHost::Window, std::less<>>& w,
    std::string_view label, F&& fn) {
  std::lock_guard lock(mu);
  auto it = w.find(label);
  if (it == w.end()) return std::unexpected(fmt::format("window {} not found", label));
  fn(it->second);
  return {};
}
}  // namespace

std::expected<void, std::string> FakeShellHost::show_window(std::string_view label) {
  return change(mu_, windows_, label, [](Window& w) { w.visible = true; });
}
std::expected<void, std::string> FakeShellHost::hide_window(std::string_view label) {
  return change(mu_, windows_, label, [](Window& w) { w.visible = false; });
}
std::expected<void, std::string> FakeShellHost::unminimize_window(std::string_view label) {
  return change(mu_, windows_, label, [](Window& w) { w.minimized = false; });
}
std::expected<void, std::string> FakeShellHost::focus_window(std::string_view label) {
  return change(mu_, windows_, label, [](Window& w) { w.focused = true; });
}
std::expected<void, std::string> FakeShellHost::set_window_icon(std::string_view label,
                                                                const Image& icon) {
  return change(mu_, windows_, label, [&](Window& w) { w.icon = icon; });
}

std::expected<void, std::string> FakeShellHost::destroy_window(std::string_view label) {
  std::lock_guard lock(mu_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::unexpected(fmt::format("window {} not found", label));
  windows_.erase(it);
  return {};
}

void FakeShellHost::ask_yes_no(std::string title, std::string text,
                               std::function<void(bool)> answer) {
  std::optional<bool> at_once;
  {
    std::lock_guard lock(mu_);
    questions_.push_back({std::move(title), std::move(text)});
    at_once = auto_answer_;
    if (!at_once) open_questions_.push_back(std::move(answer));
  }
  if (at_once) answer(*at_once);
}

std::vector<FakeShellHost::Question> FakeShellHost::questions() const {
  std::lock_guard lock(mu_);
  return questions_;
}

void FakeShellHost::answer_questions_with(std::optional<bool> yes) {
  std::lock_guard lock(mu_);
  auto_answer_ = yes;
}

bool FakeShellHost::answer_question(bool yes) {
  std::lock_guard lock(mu_);
  if (open_questions_.empty()) return false;
  posted_.push_back([answer = std::move(open_questions_.front()), yes] { answer(yes); });
  open_questions_.pop_front();
  return true;
}

void FakeShellHost::drop_questions() {
  std::deque<std::function<void(bool)>> dropped;
  std::lock_guard lock(mu_);
  dropped.swap(open_questions_);
}

std::expected<MonitorGeometry, std::string> FakeShellHost::primary_monitor() {
  std::lock_guard lock(mu_);
  if (!monitor_) return std::unexpected(std::string("no monitor"));
  return *monitor_;
}

std::expected<WindowSize, std::string> FakeShellHost::window_outer_size(std::string_view label) {
  std::lock_guard lock(mu_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::unexpected(fmt::format("window {} not found", label));
  const double scale = monitor_ ? monitor_->scale : 1.0;
  const auto& def = it->second.definition;
  return WindowSize{static_cast<int>(def.width * scale), static_cast<int>(def.height * scale)};
}

std::expected<void, std::string> FakeShellHost::move_window(std::string_view label, int x, int y) {
  return change(mu_, windows_, label, [&](Window& w) { w.position = std::pair{x, y}; });
}

void FakeShellHost::set_primary_monitor(std::optional<MonitorGeometry> monitor) {
  std::lock_guard lock(mu_);
  monitor_ = monitor;
}

void FakeShellHost::restart() {
  std::lock_guard lock(mu_);
  ++restarts_;
}

void FakeShellHost::quit(int code) {
  std::lock_guard lock(mu_);
  quit_code_ = code;
  ++quits_;
}

CommandResult FakeShellHost::invoke(std::string name, nlohmann::json args, std::string window,
                                    std::chrono::milliseconds timeout) {
  return deliver(std::move(name), std::move(args), {}, std::move(window), timeout);
}

CommandResult FakeShellHost::invoke_message(std::string_view text, std::string window,
                                            std::chrono::milliseconds timeout) {
  auto message = read_page_message(text);
  if (!message) return std::unexpected(std::string(kInvalidPageMessage));
  return deliver(std::move(message->command), std::move(message->args),
                 std::move(message->repeated_keys), std::move(window), timeout);
}

CommandResult FakeShellHost::deliver(std::string name, nlohmann::json args,
                                     base::DuplicateKeys repeated, std::string window,
                                     std::chrono::milliseconds timeout) {
  struct Answer {
    std::mutex mu;
    std::optional<CommandResult> result;
  };
  auto answer = std::make_shared<Answer>();
  Invocation invocation{name, std::move(args), std::move(window),
                        [answer](CommandResult r) {
                          std::lock_guard lock(answer->mu);
                          if (!answer->result) answer->result = std::move(r);
                        },
                        std::move(repeated)};
  if (!commands_ || !commands_(std::move(invocation)))
    return std::unexpected(fmt::format("Command {} not found", name));
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    drain();
    {
      std::lock_guard lock(answer->mu);
      if (answer->result) return std::move(*answer->result);
    }
    if (std::chrono::steady_clock::now() >= deadline)
      return std::unexpected(std::string("test: no answer in time"));
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

int FakeShellHost::drain() {
  int ran = 0;
  for (;;) {
    std::function<void()> fn;
    {
      std::lock_guard lock(mu_);
      if (posted_.empty()) return ran;
      fn = std::move(posted_.front());
      posted_.pop_front();
    }
    fn();
    ++ran;
  }
}

std::optional<std::string> FakeShellHost::setup_error() const {
  std::lock_guard lock(mu_);
  return setup_error_;
}

bool FakeShellHost::request_close(std::string_view label) {
  bool prevented = window_events_ && window_events_(label, WindowEvent::CloseRequested);
  if (!prevented) {
    std::lock_guard lock(mu_);
    if (auto it = windows_.find(label); it != windows_.end()) windows_.erase(it);
  }
  return prevented;
}

void FakeShellHost::second_launch(std::vector<std::string> args) {
  if (second_instance_) second_instance_(std::move(args), "/");
}

std::vector<FakeShellHost::Event> FakeShellHost::events() const {
  std::lock_guard lock(mu_);
  return events_;
}

std::vector<FakeShellHost::Event> FakeShellHost::events_named(std::string_view name) const {
  std::lock_guard lock(mu_);
  std::vector<Event> out;
  for (const auto& e : events_)
    if (e.name == name) out.push_back(e);
  return out;
}

std::optional<FakeShellHost::Window> FakeShellHost::window(std::string_view label) const {
  std::lock_guard lock(mu_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::nullopt;
  return it->second;
}

std::vector<std::string> FakeShellHost::window_labels() const {
  std::lock_guard lock(mu_);
  return order_;
}

int FakeShellHost::restarts() const {
  std::lock_guard lock(mu_);
  return restarts_;
}

int FakeShellHost::quits() const {
  std::lock_guard lock(mu_);
  return quits_;
}

std::optional<int> FakeShellHost::quit_code() const {
  std::lock_guard lock(mu_);
  return quit_code_;
}

void FakeShellHost::throw_on_emit(std::optional<std::string> event) {
  std::lock_guard lock(mu_);
  throwing_event_ = std::move(event);
}

void FakeShellHost::on_emit(std::function<void(const Event&)> hook) {
  std::lock_guard lock(mu_);
  emit_hook_ = std::move(hook);
}

void FakeShellHost::fail_window(std::string label) {
  std::lock_guard lock(mu_);
  failing_window_ = std::move(label);
}

}  // namespace kelvo::platform::fake
