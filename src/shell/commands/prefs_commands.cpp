// Preference commands.
#include "app/app.h"
#include "computer/computer.h"
#include "shell/autostart.h"
#include "shell/commands/bodies.h"
#include "shell/shortcuts.h"
#include "shell/voice_settings.h"
#include "voice/voice.h"

namespace kelvo::shell::commands {

platform::CommandResult get_prefs(app::App& app, const Args&) {
  return platform::Reply(server::to_json(prefs_snapshot(*app.state)));
}

platform::CommandResult shortcut_note(app::App& app, const Args&) {
  return platform::Reply(talk_shortcut_note(app));
}

platform::CommandResult ask_shortcut_again(app::App& app, const Args&) {
  if (auto asked = ask_shortcuts_again(app); !asked) return std::unexpected(asked.error());
  return platform::Reply(nullptr);
}

platform::CommandResult set_prefs(app::App& app, const Args& args) {
  auto update = args.prefs_update("update");
  if (!update) return std::unexpected(update.error());
  const server::Prefs before = prefs_snapshot(*app.state);

  if (update->hotkey && *update->hotkey != before.hotkey) {
    if (auto registered = register_hotkeys(app, *update->hotkey); !registered) {
      (void)register_hotkeys(app, before.hotkey);
      return std::unexpected(registered.error());
    }
  }
  if (update->autostart) apply_autostart(app, *update->autostart);
  if (update->voice_mode) set_voice_mode(app, *update->voice_mode);
  if (update->input_device && app.voice) {
    std::optional<std::string> device;
    if (!update->input_device->empty()) device = *update->input_device;
    voice::send_voice_command(*app.voice, voice::command::SetInputDevice{std::move(device)});
  }
  if (update->output_device && app.voice)
    voice::set_output_device(*app.voice->player, *update->output_device);

  // Either switch restarts the loop, so the server hears of the change at once: the sheet sends
  // both switches with every change, so a change of data access alone comes with an unchanged
  // computer access.
  const bool access_changed =
      update->computer_access && *update->computer_access != before.computer_access;
  const bool data_changed =
      update->data_access && *update->data_access != (before.computer_access && before.data_access);
  const bool rearm = access_changed || data_changed;

  server::Prefs after = apply_prefs_update(*app.state, *update);
  if (rearm) computer::rearm_computer_loop(app);
  return platform::Reply(server::to_json(after));
}

}  // namespace kelvo::shell::commands
