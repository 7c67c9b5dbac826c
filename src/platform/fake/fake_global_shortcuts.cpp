#include "platform/fake/fake_global_shortcuts.h"

#include <algorithm>

namespace kelvo::platform::fake {

void FakeGlobalShortcuts::set_handler(ShortcutHandler handler) {
  std::lock_guard lock(mu_);
  handler_ = std::move(handler);
}

std::expected<void, std::string> FakeGlobalShortcuts::register_shortcut(
    const Shortcut& shortcut, const ShortcutPurpose& purpose) {
  std::lock_guard lock(mu_);
  if (session_error_) return std::unexpected(*session_error_);
  if (std::ranges::find(taken_, shortcut) != taken_.end()) {
    refused_.emplace_back(shortcut, purpose);
    return std::unexpected(shortcut_text(shortcut) + " is grabbed by another program");
  }
  if (std::ranges::find(registered_, shortcut) != registered_.end())
    return std::unexpected(shortcut_text(shortcut) + " is registered already");
  registered_.push_back(shortcut);
  purposes_.push_back(purpose);
  return {};
}

std::expected<void, std::string> FakeGlobalShortcuts::unregister_all() {
  std::lock_guard lock(mu_);
  registered_.clear();
  purposes_.clear();
  refused_.clear();
  return {};
}

bool FakeGlobalShortcuts::held_elsewhere() const {
  std::lock_guard lock(mu_);
  return !refused_.empty();
}

void FakeGlobalShortcuts::take_released() {
  std::function<void()> handler;
  {
    std::lock_guard lock(mu_);
    ++takes_of_released_;
    const auto freed = std::erase_if(refused_, [&](const auto& refused) {
      if (std::ranges::find(taken_, refused.first) != taken_.end()) return false;
      registered_.push_back(refused.first);
      purposes_.push_back(refused.second);
      return true;
    });
    if (freed == 0) return;
    handler = note_handler_;
  }
  if (handler) handler();
}

std::string FakeGlobalShortcuts::note(std::string_view id) const {
  std::lock_guard lock(mu_);
  auto it = notes_.find(std::string(id));
  return it == notes_.end() ? std::string() : it->second.first;
}

bool FakeGlobalShortcuts::may_ask_again(std::string_view id) const {
  std::lock_guard lock(mu_);
  auto it = notes_.find(std::string(id));
  return it != notes_.end() && it->second.second;
}

bool FakeGlobalShortcuts::bound(std::string_view id) const {
  std::lock_guard lock(mu_);
  return std::ranges::find(purposes_, id, &ShortcutPurpose::id) != purposes_.end();
}

void FakeGlobalShortcuts::set_note_handler(std::function<void()> handler) {
  std::lock_guard lock(mu_);
  note_handler_ = std::move(handler);
}

void FakeGlobalShortcuts::set_note(std::string id, std::string note, bool ask_again) {
  std::function<void()> handler;
  {
    std::lock_guard lock(mu_);
    notes_[std::move(id)] = {std::move(note), ask_again};
    handler = note_handler_;
  }
  if (handler) handler();
}

std::vector<ShortcutPurpose> FakeGlobalShortcuts::purposes() const {
  std::lock_guard lock(mu_);
  return purposes_;
}

std::vector<Shortcut> FakeGlobalShortcuts::registered() const {
  std::lock_guard lock(mu_);
  return registered_;
}

void FakeGlobalShortcuts::take(Shortcut shortcut) {
  std::lock_guard lock(mu_);
  taken_.push_back(std::move(shortcut));
}

void FakeGlobalShortcuts::release(const Shortcut& shortcut) {
  std::lock_guard lock(mu_);
  std::erase(taken_, shortcut);
}

int FakeGlobalShortcuts::takes_of_released() const {
  std::lock_guard lock(mu_);
  return takes_of_released_;
}

void FakeGlobalShortcuts::fail_session(std::optional<std::string> error) {
  std::lock_guard lock(mu_);
  session_error_ = std::move(error);
}

bool FakeGlobalShortcuts::press(const Shortcut& shortcut, ShortcutState state) {
  ShortcutHandler handler;
  {
    std::lock_guard lock(mu_);
    if (std::ranges::find(registered_, shortcut) == registered_.end()) return false;
    handler = handler_;
  }
  if (handler) handler(shortcut, state);
  return true;
}

}  // namespace kelvo::platform::fake
