#include "shell/tray.h"

#include <fmt/format.h>

#include <system_error>

#include "app/app.h"
#include "base/catch_all.h"
#include "base/log.h"
#include "shell/account.h"
#include "shell/setup.h"
#include "shell/voice_settings.h"
#include "voice/meeting_control.h"
#include "voice/voice.h"
#include "voice/voice_files.h"

namespace kelvo::shell {
namespace {

using Entry = platform::TrayMenuEntry;

constexpr std::string_view kStartListening = "Start listening";
constexpr std::string_view kWakeAndListen = "Wake up and listen";
constexpr std::string_view kTakeNotes = "Take meeting notes";
constexpr std::string_view kStopNotes = "Stop meeting notes";

Entry entry(Entry::Kind kind, std::string id, std::string text, std::string accelerator,
            bool checked) {
  Entry e;
  e.kind = kind;
  e.id = std::move(id);
  e.text = std::move(text);
  e.accelerator = std::move(accelerator);
  e.checked = checked;
  return e;
}
Entry item(std::string id, std::string text, std::string accelerator = {}) {
  return entry(Entry::Kind::Item, std::move(id), std::move(text), std::move(accelerator), false);
}
Entry check(std::string id, std::string text, bool checked) {
  return entry(Entry::Kind::Check, std::move(id), std::move(text), {}, checked);
}
Entry separator() { return entry(Entry::Kind::Separator, {}, {}, {}, false); }

void send_start_listening(app::App& app) {
  if (app.voice) voice::send_voice_command(*app.voice, voice::command::StartListening{});
}

}  // namespace

std::string wake_item_text(std::string_view wake_phrase) {
  return fmt::format("Voice: \u201c{}\u201d", wake_phrase);
}

std::vector<Entry> tray_menu_entries(server::VoiceMode mode, std::string_view wake_phrase) {
  using server::VoiceMode;
  return {
      item("open", "Open Kelvo"),
      item("listen", std::string(kStartListening)),
      item("meeting", std::string(kTakeNotes), "CommandOrControl+Shift+M"),
      separator(),
      check("mode_push", "Voice: push-to-talk", mode == VoiceMode::Push),
      check("mode_wake", wake_item_text(wake_phrase), mode == VoiceMode::Wake),
      check("mode_handsfree", "Voice: hands-free", mode == VoiceMode::Handsfree),
      separator(),
      item("quit", "Quit Kelvo"),
  };
}

std::expected<void, std::string> build_tray(app::App& app, server::VoiceMode mode,
                                            std::string_view wake_phrase,
                                            const std::optional<platform::Image>& picture) {
  const std::vector<Entry> entries = tray_menu_entries(mode, wake_phrase);
  auto menu = app.services.tray.build_menu(entries);
  if (!menu) return std::unexpected(menu.error());
  auto handle = [&](std::string_view id)
      -> std::expected<std::shared_ptr<platform::TrayMenuItem>, std::string> {
    auto found = (*menu)->item(id);
    if (!found) return std::unexpected(fmt::format("tray menu item {} missing", id));
    return found;
  };
  auto meeting = handle("meeting");
  auto listen = handle("listen");
  auto push = handle("mode_push");
  auto wake = handle("mode_wake");
  auto handsfree = handle("mode_handsfree");
  for (const auto* h : {&meeting, &listen, &push, &wake, &handsfree})
    if (!*h) return std::unexpected(h->error());
  app.tray_meeting = std::make_unique<app::TrayMeetingItem>(app::TrayMeetingItem{*meeting});
  app.tray_listen = std::make_unique<app::TrayListenItem>(app::TrayListenItem{*listen});
  app.tray_modes = std::make_unique<app::TrayModes>(
      app::TrayModes{{{server::VoiceMode::Push, *push},
                      {server::VoiceMode::Wake, *wake},
                      {server::VoiceMode::Handsfree, *handsfree}}});

  if (!picture) return std::unexpected(std::string("app icon"));
  platform::TrayIconSpec spec;
  spec.id = std::string(kTrayIconId);
  spec.picture = *picture;
  spec.tooltip = "Kelvo";
  spec.menu = *menu;
  spec.menu_on_left_click = false;
  // The tray calls these from its D-Bus handlers: nothing may leave them by an exception.
  spec.on_menu_event = [&app](std::string_view id) {
    base::catch_all("tray menu", [&] { on_tray_menu_event(app, id); });
  };
  spec.on_icon_event = [&app](const platform::TrayIconEvent& e) {
    base::catch_all("tray icon", [&] { on_tray_icon_event(app, e); });
  };
  spec.on_host_change = [&app](bool present) {
    base::catch_all("tray host", [&] { on_tray_host_change(app, present); });
  };
  auto icon = app.services.tray.build_icon(std::move(spec));
  if (!icon) return std::unexpected(icon.error());
  return {};
}

bool signed_in(app::App& app) { return app.state && signed_in_client(app).has_value(); }

void start_toggle_meeting(app::App& app) {
  app.runtime.spawn(
      [&app] { base::catch_all("toggle meeting", [&] { voice::toggle_meeting(app); }); });
}

void on_tray_menu_event(app::App& app, std::string_view id) {
  if (id == "open") {
    show_main_window(app);
  } else if (id == "quit") {
    app.services.host.quit(0);
  } else if (id == "listen") {
    if (signed_in(app))
      send_start_listening(app);
    else
      show_main_window(app);
  } else if (id == "meeting") {
    if (signed_in(app))
      start_toggle_meeting(app);
    else
      show_main_window(app);
  } else if (id == "mode_push") {
    set_voice_mode(app, server::VoiceMode::Push);
  } else if (id == "mode_wake") {
    set_voice_mode(app, server::VoiceMode::Wake);
    const auto dir = voice_files_dir(app);
    if (!dir || !voice::voice_files_installed(*dir)) {
      show_main_window(app);
      app.services.host.emit("open-settings", nullptr);
    }
  } else if (id == "mode_handsfree") {
    set_voice_mode(app, server::VoiceMode::Handsfree);
  }
}

void on_tray_host_change(app::App& app, bool present) {
  const bool first = !app.tray_host.known.exchange(true);
  app.tray_host.present.store(present);
  if (present) return;
  log::warn(log::kApp,
            "tray: no StatusNotifierWatcher on the session bus, so the tray icon is not shown; "
            "closing the main window quits Kelvo");
  // A start at log-in would otherwise leave the program running with no way to reach it.
  if (first && launched_hidden(app.args)) show_main_window(app);
}

void on_tray_icon_event(app::App& app, const platform::TrayIconEvent& event) {
  using E = platform::TrayIconEvent;
  if (event == E{E::Button::Left}) show_main_window(app);
}

void set_rest_state(app::App& app, app::RestState rest) {
  // The tray's items belong to the main thread; posting keeps the changes in order.
  app.services.host.post_to_main([&app, rest] {
    if (app.state) app.state->rest.set(rest);
    if (app.tray_listen && app.tray_listen->item)
      app.tray_listen->item->set_text(rest == app::RestState::Asleep ? kWakeAndListen
                                                                     : kStartListening);
    if (app.state) refresh_voice_status(app);
  });
}

void show_meeting_in_tray(app::App& app, bool recording) {
  if (app.tray_meeting && app.tray_meeting->item)
    app.tray_meeting->item->set_text(recording ? kStopNotes : kTakeNotes);
  if (auto icon = app.services.tray.icon(kTrayIconId))
    icon->set_tooltip(recording ? "Kelvo (taking notes)" : "Kelvo");
}

}  // namespace kelvo::shell
