#pragma once
// The two global shortcuts: talk (the `hotkey` preference) and meeting notes.
#include <expected>
#include <string>
#include <string_view>

#include "platform/global_shortcuts.h"

namespace kelvo::shell {

struct App;

inline constexpr std::string_view kDefaultTalkShortcut = "CommandOrControl+Shift+Space";
inline constexpr std::string_view kMeetingShortcut = "CommandOrControl+Shift+M";
// The id the talk shortcut is registered under (the desktop may keep the user's keys by it).
inline constexpr std::string_view kTalkShortcutId = "talk";

// Replaces the registered shortcuts with `talk` and the meeting shortcut (only one when they
// are equal). A text that doesn't parse changes nothing; a talk shortcut that can't be
// registered leaves none registered; a meeting shortcut that can't be is only logged.
std::expected<void, std::string> register_hotkeys(App& app, std::string_view talk);

// Acts on presses only, and only while signed in: the meeting shortcut toggles the meeting
// notes, any other starts listening.
void on_global_shortcut(App& app, const platform::Shortcut& shortcut,
                        platform::ShortcutState state);

}  // namespace kelvo::shell
