#include "shell/setup.h"

#include <cstdint>
#include <filesystem>
#include <system_error>

#include "app/app.h"
#include "app/power.h"
#include "base/log.h"
#include "computer/computer.h"
#include "computer/handling.h"
#include "computer/media.h"
#include "context/app_context.h"
#include "server/auth/address.h"
#include "server/prefs.h"
#include "server/session_store.h"
#include "shell/account.h"
#include "shell/agent_name.h"
#include "shell/autostart.h"
#include "shell/briefs.h"
#include "shell/greeting.h"
#include "shell/logfile.h"
#include "shell/native_presence.h"
#include "shell/read_aloud.h"
#include "shell/shortcuts.h"
#include "shell/tray.h"
#include "shell/updates.h"
#include "shell/voice_settings.h"
#include "voice/meetings.h"
#include "voice/voice.h"
#include "voice/wake_phrase.h"

namespace kelvo::shell {
namespace {

namespace fs = std::filesystem;

bool present(const fs::path& p) {
  std::error_code ec;
  return fs::symlink_status(p, ec).type() != fs::file_type::not_found && !ec;
}

std::expected<void, std::string> remove_path(const fs::path& p, bool recursive) {
  std::error_code ec;
  if (recursive)
    fs::remove_all(p, ec);
  else
    fs::remove(p, ec);
  if (ec) return std::unexpected("couldn't delete " + p.string() + ": " + ec.message());
  return {};
}

// Clears what reset_computer asked for. The marker goes last, so that a reset that fails
// part-way runs again at the next start.
std::expected<void, std::string> apply_pending_reset(app::App& app, const fs::path& data_dir) {
  const fs::path marker = data_dir / "reset.pending";
  if (!present(marker)) return {};
  if (auto cleared = server::clear_session(app.services.credentials); !cleared) return cleared;
  for (const char* folder : {"vosk", "meetings"}) {
    if (present(data_dir / folder))
      if (auto removed = remove_path(data_dir / folder, true); !removed) return removed;
  }
  for (const char* file : {"state.json", "state.json.tmp"}) {
    if (present(data_dir / file))
      if (auto removed = remove_path(data_dir / file, false); !removed) return removed;
  }
  return remove_path(marker, false);
}

}  // namespace

bool launched_hidden(const std::vector<std::string>& args) {
  for (const auto& a : args)
    if (a == "--hidden") return true;
  return false;
}

std::chrono::steady_clock::duration uptime(const app::App& app) {
  if (!app.start_instant) return {};
  return app.timing.steady() - *app.start_instant;
}

void show_main_window(app::App& app) {
  (void)app.services.host.unminimize_window("main");
  (void)app.services.host.show_window("main");
  (void)app.services.host.focus_window("main");
  take_released_shortcuts(app);
}

void connect_shell(app::App& app) {
  app.sink.end_session = end_session;
  app.sink.set_rest_state = set_rest_state;
  app.sink.set_mic_problem = set_mic_problem;
  app.sink.show_meeting_in_tray = show_meeting_in_tray;
  app.sink.emit_read_aloud = emit_read_aloud;
  app.sink.show_main_window = show_main_window;
}

std::expected<void, std::string> setup_app(app::App& app) {
  // 1. The log file; the program runs without one when anything here fails.
  if (auto log_dir = app.services.folders.log_dir()) setup_log_file(*log_dir);
  // 2.-4.
  app.start_instant = app.timing.steady();
  log::info(log::kApp, "Kelvo 0.2.41 starting");
  app::opt_out_process_throttling();
  // What an update killed before its end left beside the program (after the single-instance
  // guard, so never the file of an installation still running).
  remove_update_leftovers(app);

  // 5.-6.
  auto data_dir = app.services.folders.app_data_dir();
  if (!data_dir) return std::unexpected(data_dir.error());
  if (auto reset = apply_pending_reset(app, *data_dir); !reset) return reset;

  // 7.-8. Preferences and session.
  const fs::path state_path = *data_dir / "state.json";
  server::Prefs prefs = server::load_prefs(state_path);
  std::optional<server::Session> session = server::load_session(app.services.credentials);
  const bool had_session = session.has_value();
  if (server::migrate_retired_server(prefs, session)) {
    if (had_session && !session) server::forget_session(app.services.credentials);
    if (auto saved = server::save_prefs(state_path, prefs); !saved) return saved;
    log::info(log::kApp,
              "Updated retired hosted connection; sign in at the current Kelvo address.");
  }
  if (!prefs.last_server && session) prefs.last_server = session->server_url;

  // 9.-10.
  const std::string hotkey = prefs.hotkey;
  const server::VoiceMode mode = prefs.voice_mode;
  const bool autostart = prefs.autostart;
  const std::optional<std::string> input_device = prefs.input_device;
  const std::optional<std::string> output_device = prefs.output_device;
  const std::string tray_name = prefs.agent_name.value_or("Kelvo");
  app.state = std::make_unique<app::AppState>(state_path, std::move(session), std::move(prefs));
  app.meetings = std::make_unique<voice::Meetings>();
  app.computer = std::make_unique<computer::Computer>();
  app.computer->handle_task = computer::handle_task;
  app.computer->media = app.services.media_control;

  // 11. The voice thread.
  auto voice = voice::start_voice_thread(app, mode, input_device);
  if (!voice) return std::unexpected(voice.error());
  voice::set_output_device(*voice->player, output_device);
  voice::set_audio_output(*voice->player, app.services.audio_output);
  app.voice = std::move(*voice);

  // 12. The shortcuts; a talk shortcut that can't be registered falls back to the default once.
  //     The pages hear of each change of what the desktop makes of them.
  follow_shortcut_notes(app);
  if (auto registered = register_hotkeys(app, hotkey); !registered) {
    log::warn(log::kApp, "hotkey: {}", registered.error());
    (void)register_hotkeys(app, kDefaultTalkShortcut);
  }
  // 13.
  apply_autostart(app, autostart);
  // 14. briefs_loop (with the brief poll), load_wake_word, agent_name_loop (with the
  //     assistant-name refresh).
  start_briefs_loop(app);
  spawn_load_wake_word(app);
  start_agent_name_loop(app);
  // 15.-16. The tray menu and the tray icon `kelvo`.
  const std::optional<platform::Image> no_icon;
  const std::optional<platform::Image>& app_icon =
      app.context ? app.context->default_window_icon : no_icon;
  if (auto tray = build_tray(app, mode, voice::wake_phrase_for_name(tray_name).phrase, app_icon);
      !tray)
    return std::unexpected(tray.error());
  // 17.
  const bool hidden = launched_hidden(app.args);
  if (!hidden) start_greeting(app);

  // 18. The windows, in definition order; main and splash always start hidden, and a hidden
  //     start creates no splash.
  if (app.context) {
    for (const platform::WindowDefinition& def : app.context->windows) {
      if (hidden && def.label == "splash") continue;
      const bool visible = def.visible && def.label != "main" && def.label != "splash";
      if (auto created = app.services.host.create_window(def, visible); !created)
        return std::unexpected(created.error());
    }
  }

  // 19.
  if (auto presence = start_native_presence(app); !presence)
    return std::unexpected(presence.error());
  // 20.
  computer::rearm_computer_loop(app);
  return {};
}

bool on_window_event(app::App& app, std::string_view label, platform::WindowEvent event) {
  if (event == platform::WindowEvent::Pressed && label == "overlay") {
    // What the overlay's click asks for, without waiting for its page, which may hear of it only
    // once the overlay shows again: the stretch that goes on at the press stops now (while
    // idle, nothing: the overlay is on its way out).
    if (!app.voice) return false;
    const std::uint64_t stretch = app.voice->stretch->load();
    voice::send_voice_command(*app.voice, voice::command::CancelListening{stretch});
    stop_speaking(app, stretch);
    return false;
  }
  if (event != platform::WindowEvent::CloseRequested) return false;
  if (label == "main") {
    // Without a tray host the tray's quit item can't be reached, so closing quits.
    if (app.tray_host.present.load())
      (void)app.services.host.hide_window("main");
    else
      app.services.host.quit(0);
    return true;
  }
  if (label == "splash") {
    finish_greeting(app);
    return true;
  }
  return false;
}

void on_second_instance(app::App& app) { show_main_window(app); }

}  // namespace kelvo::shell
