#pragma once
// The voice mode, the voice status the pages and the tray see, and loading the wake phrase.
#include <filesystem>
#include <optional>
#include <string>

#include "server/voice_mode.h"

namespace kelvo::app {
struct App;
}

namespace kelvo::shell {

// The `vosk` folder in the application data folder; none when that cannot be found.
std::optional<std::filesystem::path> voice_files_dir(app::App& app);

// Rebuilds VoiceStatus, emits `voice-status` and renames the tray's wake item. Never fails.
void refresh_voice_status(app::App& app);
void set_mic_problem(app::App& app, std::optional<std::string> problem);
void set_voice_mode(app::App& app, server::VoiceMode mode);
// Starts load_wake_word as a detached task.
void spawn_load_wake_word(app::App& app);
// Loads the wake-phrase engine when the mode needs it: one run at a time, up to three attempts.
void load_wake_word(app::App& app);

}  // namespace kelvo::shell
