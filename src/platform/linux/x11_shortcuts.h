#pragma once
// Global shortcuts as X11 key grabs on the root window, one for each state of NumLock and
// CapsLock. A grab held by another program is reported at once, and its note says so; a
// Wayland session, where programs cannot grab keys, gets a clear error. When the keyboard map
// changes (another layout), each shortcut is grabbed again on the key that has its symbol now,
// and a refused one is tried again; one another program held is also tried again when asked
// (take_released, or registering it again). Key events are read on the GLib main loop; a key held
// down (auto-repeat) counts as one press.
#include <memory>
#include <vector>

#include "platform/global_shortcuts.h"

namespace kelvo::platform::linux_impl {

class X11Shortcuts final : public GlobalShortcuts {
 public:
  X11Shortcuts();
  ~X11Shortcuts() override;
  X11Shortcuts(const X11Shortcuts&) = delete;
  X11Shortcuts& operator=(const X11Shortcuts&) = delete;

  void set_handler(ShortcutHandler handler) override;
  std::expected<void, std::string> register_shortcut(const Shortcut& shortcut,
                                                     const ShortcutPurpose& purpose) override;
  std::expected<void, std::string> unregister_all() override;
  std::string note(std::string_view id) const override;
  // True for a shortcut another program holds.
  bool may_ask_again(std::string_view id) const override;
  bool held_elsewhere() const override;
  void take_released() override;
  bool bound(std::string_view id) const override;
  void set_note_handler(std::function<void()> handler) override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kelvo::platform::linux_impl
