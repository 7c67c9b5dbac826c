#pragma once
// The two global shortcuts: talk (the `hotkey` preference) and meeting notes.
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/global_shortcuts.h"

namespace kelvo::app {
struct App;
}

namespace kelvo::shell {

inline constexpr std::string_view kDefaultTalkShortcut = "CommandOrControl+Shift+Space";
inline constexpr std::string_view kMeetingShortcut = "CommandOrControl+Shift+M";
// The id the talk shortcut is registered under (the desktop may keep the user's keys by it).
inline constexpr std::string_view kTalkShortcutId = "talk";
inline constexpr std::string_view kMeetingShortcutId = "meeting";

// Replaces the registered shortcuts with `talk` and the meeting shortcut (only one when they
// are equal). A text that doesn't parse changes nothing; a talk shortcut that can't be
// registered is the error, the meeting shortcut registered all the same; a meeting shortcut
// that can't be is only logged. The pages are told the new note (`shortcut-note`). One another
// program holds is tried again after a while (take_released_shortcuts).
std::expected<void, std::string> register_hotkeys(app::App& app, std::string_view talk);

// What the session makes of the shortcuts, for the pages: {`note`, `ask_again`, `talk_bound`,
// `meeting_bound`}: of the talk shortcut, how the desktop triggers it where the desktop owns the
// keys, or why it doesn't work (empty otherwise), and whether the desktop may be asked again to
// set it up; and whether each shortcut works now (the main view names only those that do).
nlohmann::ordered_json talk_shortcut_note(app::App& app);
// From now on the pages are told the talk shortcut's note (`shortcut-note`) whenever it changes.
void follow_shortcut_notes(app::App& app);
// Asks the desktop again to set up the saved shortcuts, where it declined or ended them, or
// takes them again where another program held their keys; nothing otherwise.
std::expected<void, std::string> ask_shortcuts_again(app::App& app);

// Takes the keys of the shortcuts another program held, where it has let them go (the main
// window shows); while one is still held elsewhere, tries again every `timing.shortcut_retry`.
// Main thread only.
void take_released_shortcuts(app::App& app);

// Acts on presses only, and only while signed in: the meeting shortcut toggles the meeting
// notes, any other starts listening.
void on_global_shortcut(app::App& app, const platform::Shortcut& shortcut,
                        platform::ShortcutState state);

}  // namespace kelvo::shell
