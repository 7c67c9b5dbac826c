#pragma once
// Global shortcuts through the desktop portal (org.freedesktop.portal.GlobalShortcuts), for
// sessions where programs cannot grab keys (Wayland). The shortcuts are bound in a portal
// session, each with its purpose and its keys as the preferred trigger; the desktop asks the
// user once, may let them choose other keys, and signals each press and release. Every call is
// asynchronous on the GLib main loop, so a portal that stalls holds nothing up. A session binds
// once, so a change of the shortcuts closes it and binds them in a new one.
#include <memory>
#include <string>

#include "platform/global_shortcuts.h"

namespace kelvo::platform::linux_impl {

// The trigger text of the shortcuts convention the portal reads: "CTRL+SHIFT+space".
std::string portal_trigger(const Shortcut& shortcut);

class PortalShortcuts final : public GlobalShortcuts {
 public:
  PortalShortcuts();
  ~PortalShortcuts() override;
  PortalShortcuts(const PortalShortcuts&) = delete;
  PortalShortcuts& operator=(const PortalShortcuts&) = delete;

  void set_handler(ShortcutHandler handler) override;
  // Succeeds while the portal may offer shortcuts (the binding itself completes later); fails
  // once the session is known to have none.
  std::expected<void, std::string> register_shortcut(const Shortcut& shortcut,
                                                     const ShortcutPurpose& purpose) override;
  std::expected<void, std::string> unregister_all() override;
  std::string note(std::string_view id) const override;
  bool may_ask_again(std::string_view id) const override;
  void set_note_handler(std::function<void()> handler) override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kelvo::platform::linux_impl
