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

void tell_shortcut_note(app::App& app) {
  base::catch_all("shortcut note",
                  [&] { app.services.host.emit("shortcut-note", talk_shortcut_note(app)); });
}

// While another program holds a shortcut's keys, they are tried again after a while.
void retry_later(app::App& app) {
  auto& retry = app.shortcut_retry;
  if (retry.scheduled || !app.services.shortcuts.held_elsewhere()) return;
  retry.scheduled = true;
  auto again = [&app] {
    app.services.host.post_to_main([&app] {
      app.shortcut_retry.scheduled = false;
      take_released_shortcuts(app);
    });
  };
  if (retry.after)
    retry.after(app.timing.shortcut_retry, std::move(again));
  else
    app.runtime.after(app.timing.shortcut_retry, std::move(again));
}

}  // namespace

std::expected<void, std::string> register_hotkeys(app::App& app, std::string_view talk) {
  auto parsed = platform::parse_shortcut(talk);
  if (!parsed) return std::unexpected(fmt::format("That shortcut isn't valid: {}", parsed.error()));
  auto& shortcuts = app.services.shortcuts;
  (void)shortcuts.unregister_all();
  auto registered =
      shortcuts.register_shortcut(*parsed, {std::string(kTalkShortcutId), "Talk to Kelvo"});
  // A refused talk shortcut keeps no other program from taking the meeting keys meanwhile.
  if (*parsed != meeting_shortcut())
    if (auto meeting = shortcuts.register_shortcut(
            meeting_shortcut(), {std::string(kMeetingShortcutId), "Take meeting notes"});
        !meeting)
      log::warn(log::kApp, "meeting hotkey: {}", meeting.error());
  tell_shortcut_note(app);
  retry_later(app);
  if (!registered)
    return std::unexpected(
        fmt::format("Couldn't use that shortcut (another app may own it): {}", registered.error()));
  return {};
}

nlohmann::ordered_json talk_shortcut_note(app::App& app) {
  const auto& shortcuts = app.services.shortcuts;
  return {{"note", shortcuts.note(kTalkShortcutId)},
          {"ask_again", shortcuts.may_ask_again(kTalkShortcutId)},
          {"talk_bound", shortcuts.bound(kTalkShortcutId)},
          {"meeting_bound", shortcuts.bound(kMeetingShortcutId)}};
}

void follow_shortcut_notes(app::App& app) {
  app.services.shortcuts.set_note_handler([&app] { tell_shortcut_note(app); });
}

std::expected<void, std::string> ask_shortcuts_again(app::App& app) {
  if (!app.services.shortcuts.may_ask_again(kTalkShortcutId)) return {};
  return register_hotkeys(app, prefs_snapshot(*app.state).hotkey);
}

void take_released_shortcuts(app::App& app) {
  app.services.shortcuts.take_released();
  retry_later(app);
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
