#pragma once
// Read-aloud and voice-preview jobs on the voice side's player, and the playback controls.
// At most one job is current: AppState.read_aloud_job holds its number, the playback
// generation the job set.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kelvo::app {
struct App;
}

namespace kelvo::shell {

// Emits `read-aloud` {"state": state} to every window.
void emit_read_aloud(app::App& app, std::string_view state);
bool read_aloud_active(app::App& app);

// Fetches the speech of `text` and plays it; returns when the job has ended (played, stopped
// or superseded) or with the error text.
std::expected<void, std::string> speak_text(app::App& app, const std::string& text);
// Fetches a sample of the voice `choices` describe and plays it, as a job of the same kind
// that emits `voice-preview` instead of `read-aloud`.
std::expected<void, std::string> preview_voice(app::App& app, const nlohmann::json& choices);

// Stops playback and the voice turn or spoken news; with `stretch`, only while the voice loop
// is still in that stretch (a stop the overlay gave for what it showed then).
void stop_speaking(app::App& app, std::optional<std::uint64_t> stretch = std::nullopt);
void pause_speaking(app::App& app);
void resume_speaking(app::App& app);

}  // namespace kelvo::shell
