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

#include "server/http/client.h"
#include "voice/voice_files.h"

namespace kelvo::shell {

struct App;

// Where the voice files come from and the download's limits; tests point it at 127.0.0.1.
struct VoiceFilesSetup {
  std::vector<voice::VoiceAsset> assets = voice::voice_assets();
  // None: a client with the built-in roots and the program's user agent, made for each run.
  std::shared_ptr<const server::http::Client> client;
  std::chrono::milliseconds connect_timeout{20'000};
  std::chrono::milliseconds piece_timeout{45'000};  // the head, then each piece of the body
  std::size_t max_archive = std::size_t{1} << 30;   // body bytes received per archive
};

// The digest the installed engine's archive copy must have.
std::string_view engine_sha256(const VoiceFilesSetup& setup);

// The standard reason phrase of an HTTP status, "<unknown status code>" for others.
std::string_view status_phrase(long status);

// The `prepare_voice` command's work: none on success (also when a download already runs),
// else the run's error text.
std::optional<std::string> prepare_voice(App& app);

}  // namespace kelvo::shell
