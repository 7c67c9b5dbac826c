#pragma once
// Downloading the voice files: each asset not yet installed is fetched whole into memory,
// tested against its SHA-256, unpacked into its folder and marked installed; progress goes to
// the pages as `voice-assets` events, and the wake phrase is loaded afterwards.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/voice_files_setup.h"
#include "server/http/client.h"

namespace kelvo::app {
struct App;
}

namespace kelvo::shell {

// The digest the installed engine's archive copy must have.
std::string_view engine_sha256(const app::VoiceFilesSetup& setup);

// The standard reason phrase of an HTTP status, "<unknown status code>" for others.
std::string_view status_phrase(long status);

// The `prepare_voice` command's work: none on success (also when a download already runs),
// else the run's error text.
std::optional<std::string> prepare_voice(app::App& app);

}  // namespace kelvo::shell
