#pragma once
// Global shortcuts for tests: records registrations, lets tests mark combinations as taken by
// another program (or the whole session as unable to grab) and press keys.
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/global_shortcuts.h"

namespace kelvo::platform::fake {

class FakeGlobalShortcuts final : public GlobalShortcuts {
 public:
  void set_handler(ShortcutHandler handler) override;
  std::expected<void, std::string> register_shortcut(const Shortcut& shortcut,
                                                     const ShortcutPurpose& purpose) override;
  std::expected<void, std::string> unregister_all() override;
  std::string note(std::string_view id) const override;
  bool may_ask_again(std::string_view id) const override;
  bool held_elsewhere() const override;  // a registration was refused for a taken shortcut
  void take_released() override;         // registers those no longer taken
  bool bound(std::string_view id) const override;  // registered under `id`
  void set_note_handler(std::function<void()> handler) override;

  // Test side.
  std::vector<Shortcut> registered() const;
  void take(Shortcut shortcut);                         // another program holds it
  void release(const Shortcut& shortcut);               // and lets it go
  int takes_of_released() const;                        // calls of take_released so far
  void fail_session(std::optional<std::string> error);  // every registration fails with it
  // What note(id) and may_ask_again(id) tell from now on; the note handler is told.
  void set_note(std::string id, std::string note, bool ask_again = false);
  std::vector<ShortcutPurpose> purposes() const;  // of the registered shortcuts, in order
  // Runs the handler as the system would; false when `shortcut` is not registered.
  bool press(const Shortcut& shortcut, ShortcutState state = ShortcutState::Pressed);

 private:
  mutable std::mutex mu_;
  ShortcutHandler handler_;
  std::vector<Shortcut> registered_;
  std::vector<ShortcutPurpose> purposes_;
  std::function<void()> note_handler_;
  std::map<std::string, std::pair<std::string, bool>> notes_;
  std::vector<Shortcut> taken_;
  std::vector<std::pair<Shortcut, ShortcutPurpose>> refused_;  // as taken elsewhere
  int takes_of_released_ = 0;
  std::optional<std::string> session_error_;
};

}  // namespace kelvo::platform::fake
