#include "shell/shortcuts.h"

#include <fmt/format.h>

#include "app/app.h"
#include "base/catch_all.h"
#include "base/log.h"
#include "shell/tray.h"
#include "voice/voice.h"

namespace kelvo::shell {
namespace {

const platform::Shortcut& meeting_shortcut() {
  static const platform::Shortcut kMeeting = *platform::parse_shortcut(kMeetingShortcut);
  return kMeeting;
}

}  // namespace

std::expected<void, std::string> register_hotkeys(app::App& app, std::string_view talk) {
  auto parsed = platform::parse_shortcut(talk);
  if (!parsed) return std::unexpected(fmt::format("That shortcut isn't valid: {}", parsed.error()));
  (void)app.services.shortcuts.unregister_all();
  if (auto registered = app.services.shortcuts.register_shortcut(
          *parsed, {std::string(kTalkShortcutId), "Talk to Kelvo"});
      !registered)
    return std::unexpected(
        fmt::format("Couldn't use that shortcut (another app may own it): {}", registered.error()));
  if (*parsed != meeting_shortcut())
    if (auto registered = app.services.shortcuts.register_shortcut(
            meeting_shortcut(), {"meeting", "Take meeting notes"});
        !registered)
      log::warn(log::kApp, "meeting hotkey: {}", registered.error());
  return {};
}

nlohmann::ordered_json talk_shortcut_note(app::App& app) {
  return {{"note", app.services.shortcuts.note(kTalkShortcutId)},
          {"ask_again", app.services.shortcuts.may_ask_again(kTalkShortcutId)}};
}

void follow_shortcut_notes(app::App& app) {
  app.services.shortcuts.set_note_handler([&app] {
    base::catch_all("shortcut note",
                    [&] { app.services.host.emit("shortcut-note", talk_shortcut_note(app)); });
  });
}

std::expected<void, std::string> ask_shortcuts_again(app::App& app) {
  if (!app.services.shortcuts.may_ask_again(kTalkShortcutId)) return {};
  return register_hotkeys(app, prefs_snapshot(*app.state).hotkey);
}

void on_global_shortcut(app::App& app, const platform::Shortcut& shortcut,
                        platform::ShortcutState state) {
  if (state != platform::ShortcutState::Pressed) return;
  if (!signed_in(app)) return;
  if (shortcut == meeting_shortcut()) {
    start_toggle_meeting(app);
  } else if (app.voice) {
    voice::send_voice_command(*app.voice, voice::command::StartListening{});
  }
}

}  // namespace kelvo::shell
