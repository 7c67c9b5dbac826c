#pragma once
// Global shortcuts through the desktop portal (org.freedesktop.portal.GlobalShortcuts), for
// sessions where programs cannot grab keys (Wayland). The shortcuts are bound in a portal
// session, each with its purpose and its keys as the preferred trigger; the desktop asks the
// user once, may let them choose other keys, and signals each press and release. Every call is
// asynchronous on the GLib main loop, so a portal that stalls holds nothing up. A session binds
// once, so a change of the shortcuts closes it and binds them in a new one. A portal that is
// not there (yet) at start, or that answers only after the call's time-out, is waited for:
// once it appears the shortcuts are bound. A binding the desktop leaves unanswered for a while
// may be asked again.
#include <functional>
#include <memory>
#include <string>

#include "platform/global_shortcuts.h"

namespace kelvo::platform::linux_impl {

// The trigger text of the shortcuts convention the portal reads: "CTRL+SHIFT+space".
std::string portal_trigger(const Shortcut& shortcut);

class PortalShortcuts final : public GlobalShortcuts {
 public:
  // Calls `elapsed` once, on the main thread, when a binding has waited a while for the
  // desktop's answer; by default a while on the GLib main loop (tests start their own wait).
  using AnswerWait = std::function<void(std::function<void()> elapsed)>;

  explicit PortalShortcuts(AnswerWait wait = {});
  ~PortalShortcuts() override;
  PortalShortcuts(const PortalShortcuts&) = delete;
  PortalShortcuts& operator=(const PortalShortcuts&) = delete;

  void set_handler(ShortcutHandler handler) override;
  // Succeeds wherever there is a session bus (the binding itself completes later): a portal
  // missing now may appear later, and the note says so meanwhile.
  std::expected<void, std::string> register_shortcut(const Shortcut& shortcut,
                                                     const ShortcutPurpose& purpose) override;
  std::expected<void, std::string> unregister_all() override;
  std::string note(std::string_view id) const override;
  bool may_ask_again(std::string_view id) const override;
  bool bound(std::string_view id) const override;
  void set_note_handler(std::function<void()> handler) override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kelvo::platform::linux_impl
