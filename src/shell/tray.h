#pragma once
// The tray menu and icon, their handlers, and the texts that follow the voice and meeting
// state.
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/voice_status.h"
#include "platform/tray.h"
#include "server/voice_mode.h"

namespace kelvo::app {
struct App;
}

namespace kelvo::shell {

inline constexpr std::string_view kTrayIconId = "kelvo";

// The menu as set-up builds it: open, listen, meeting, separator, the three mode check items
// (the one of `mode` ticked), separator, quit.
std::vector<platform::TrayMenuEntry> tray_menu_entries(server::VoiceMode mode,
                                                       std::string_view wake_phrase);
// "Voice: “{phrase}”"
std::string wake_item_text(std::string_view wake_phrase);

// Builds the menu, keeps the handles of its listen, meeting and mode items in the app, then
// builds the icon `kelvo` with `picture`, the tooltip "Kelvo", that menu and the two handlers.
// Without a picture the error is "app icon".
std::expected<void, std::string> build_tray(app::App& app, server::VoiceMode mode,
                                            std::string_view wake_phrase,
                                            const std::optional<platform::Image>& picture);

void on_tray_menu_event(app::App& app, std::string_view item_id);
// The tray tells whether a tray host is there. Without one the tray's quit item can't be
// reached: a warning is logged, a hidden start shows the main window the first time, and
// closing the main window quits (on_window_event) until a host appears.
void on_tray_host_change(app::App& app, bool present);
void on_tray_icon_event(app::App& app, const platform::TrayIconEvent& event);

// Called by the voice thread when its rest state has changed (the thread compares, stores and
// resets its detectors itself). Mirrors it on the main thread, in the order of the calls: the
// rest state of AppState, the tray's listen text and the voice status. Returns at once.
void set_rest_state(app::App& app, app::RestState rest);

// Called on every change of the meeting state; `recording` is true while a meeting records or
// saves.
void show_meeting_in_tray(app::App& app, bool recording);

// True while somebody is signed in.
bool signed_in(app::App& app);

// Starts or stops the meeting notes as a detached task.
void start_toggle_meeting(app::App& app);

}  // namespace kelvo::shell
