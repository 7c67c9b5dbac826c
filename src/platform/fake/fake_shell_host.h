#pragma once
// A headless shell for tests: records windows, events and window calls, queues posted work
// until the test drains it (the test thread plays the main thread), and lets tests invoke
// commands as a page would.
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/shell_host.h"

namespace kelvo::platform::fake {

class FakeShellHost final : public ShellHost {
 public:
  struct Window {
    platform::WindowDefinition definition;
    bool visible = false;
    bool minimized = false;
    bool focused = false;
    std::optional<Image> icon;
    std::optional<std::pair<int, int>> position;  // where move_window put it last
  };
  struct Event {
    std::string name;
    nlohmann::ordered_json payload;
  };

  FakeShellHost();

  void set_command_handler(CommandHandler handler) override;
  void set_window_event_handler(WindowEventHandler handler) override;
  void set_second_instance_handler(SecondInstanceHandler handler) override;
  // Runs `setup` and returns at once with 0 (tests drive the "loop" with drain()).
  int run_event_loop(std::function<std::expected<void, std::string>()> setup) override;
  void post_to_main(std::function<void()> fn) override;
  bool on_main_thread() const override;
  void emit(std::string_view event, const nlohmann::ordered_json& payload) override;
  std::expected<void, std::string> create_window(const platform::WindowDefinition& def,
                                                 bool visible) override;
  bool has_window(std::string_view label) const override;
  bool window_shown(std::string_view label) const override;
  std::expected<void, std::string> show_window(std::string_view label) override;
  std::expected<void, std::string> hide_window(std::string_view label) override;
  std::expected<void, std::string> unminimize_window(std::string_view label) override;
  std::expected<void, std::string> focus_window(std::string_view label) override;
  std::expected<void, std::string> set_window_icon(std::string_view label,
                                                   const Image& icon) override;
  std::expected<void, std::string> destroy_window(std::string_view label) override;
  void ask_yes_no(std::string title, std::string text, std::function<void(bool)> answer) override;
  // The monitor set by set_primary_monitor; an error when none is set.
  std::expected<MonitorGeometry, std::string> primary_monitor() override;
  // The definition's size times the primary monitor's scale (1 without a monitor).
  std::expected<WindowSize, std::string> window_outer_size(std::string_view label) override;
  std::expected<void, std::string> move_window(std::string_view label, int x, int y) override;
  void restart() override;
  void quit(int code) override;

  // Test side.
  // Invokes a command as the page of `window` would and waits up to `timeout` for its answer,
  // draining posted work meanwhile. "Command {} not found" for an unknown name.
  CommandResult invoke(std::string name, nlohmann::json args, std::string window = "main",
                       std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // The same for the message text a page would send, read as the bridge reads it.
  CommandResult invoke_message(std::string_view text, std::string window = "main",
                               std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // Runs the work posted to the main thread so far; returns how many items ran.
  int drain();
  // The setup error of run_event_loop, if any.
  std::optional<std::string> setup_error() const;
  // True when the close was prevented.
  bool request_close(std::string_view label);
  void second_launch(std::vector<std::string> args);

  std::vector<Event> events() const;
  std::vector<Event> events_named(std::string_view name) const;
  std::optional<Window> window(std::string_view label) const;
  std::vector<std::string> window_labels() const;  // in creation order
  int restarts() const;
  std::optional<int> quit_code() const;  // of the last quit
  int quits() const;                     // how many times quit was asked
  // Yes/no questions: each one asked so far, and the answering of those still open. Unless told
  // otherwise, every question is answered No at once, on the asking thread; an answer given
  // later reaches the asker through the main-thread queue (drain()).
  struct Question {
    std::string title;
    std::string text;
  };
  std::vector<Question> questions() const;
  // Later questions are answered at once with `yes`; none: they stay open until answered.
  void answer_questions_with(std::optional<bool> yes);
  // Answers the oldest open question; false when none is open.
  bool answer_question(bool yes);
  // Closes every open question without an answer.
  void drop_questions();
  void set_primary_monitor(std::optional<MonitorGeometry> monitor);
  // Makes create_window fail for `label`.
  void fail_window(std::string label);
  // Makes emitting `event` throw, as a broken caller's payload would (none: no event throws).
  void throw_on_emit(std::optional<std::string> event);
  // Called with each event on the emitting thread, once it is recorded (none: nothing).
  void on_emit(std::function<void(const Event&)> hook);

 private:
  mutable std::mutex mu_;
  std::thread::id main_thread_;
  CommandHandler commands_;
  WindowEventHandler window_events_;
  SecondInstanceHandler second_instance_;
  std::deque<std::function<void()>> posted_;
  std::vector<Event> events_;
  std::map<std::string, Window, std::less<>> windows_;
  std::vector<std::string> order_;
  std::optional<std::string> setup_error_;
  std::optional<std::string> failing_window_;
  std::optional<std::string> throwing_event_;
  std::function<void(const Event&)> emit_hook_;
  std::vector<Question> questions_;
  std::deque<std::function<void(bool)>> open_questions_;
  std::optional<bool> auto_answer_ = false;
  std::optional<MonitorGeometry> monitor_;
  int restarts_ = 0;
  std::optional<int> quit_code_;
  int quits_ = 0;

  CommandResult deliver(std::string name, nlohmann::json args, base::DuplicateKeys repeated,
                        std::string window, std::chrono::milliseconds timeout);
};

}  // namespace kelvo::platform::fake
