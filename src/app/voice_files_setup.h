#pragma once
// Where the voice files come from: the speech engine and the speech model as downloadable
// assets, at the hosts and digests of the build's settings, and the download's limits (tests
// point them at 127.0.0.1).
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "server/http/client.h"

namespace kelvo::app {

struct VoiceAsset {
  std::string label;   // the asset's name in messages and progress events
  std::string url;     // its HTTPS download address
  std::string sha256;  // expected digest of the archive, 64 lowercase hexadecimal characters
  std::string dir;     // its folder inside the voice files folder; also names its marker
  std::vector<std::string> keep;  // name endings of the entries to unpack; empty: every file
  bool operator==(const VoiceAsset&) const = default;
};

// The ending of the engine's files that are kept.
inline constexpr std::string_view kEngineLibraryEnding = ".so";

// The speech engine, then the speech model, at the hosts and digests of the build's settings.
std::vector<VoiceAsset> voice_assets();
// The same two records with other hosts ("host" or "host:port") and digests.
std::vector<VoiceAsset> voice_assets(std::string_view scheme, std::string_view engine_host,
                                     std::string engine_sha256, std::string_view model_host,
                                     std::string model_sha256);

struct VoiceFilesSetup {
  std::vector<VoiceAsset> assets = voice_assets();
  // None: a client with the built-in roots and the program's user agent, made for each run.
  std::shared_ptr<const server::http::Client> client;
  std::chrono::milliseconds connect_timeout{20'000};
  std::chrono::milliseconds piece_timeout{45'000};  // the head, then each piece of the body
  std::size_t max_archive = std::size_t{1} << 30;   // body bytes received per archive
};

}  // namespace kelvo::app
