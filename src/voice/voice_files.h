#pragma once
// The downloaded voice files: the speech engine (folder `runtime`) and the speech model (folder
// `model`) inside the voice files folder, with their installed markers `.{dir}.ok` and
// `runtime-verified.zip`, the engine archive as downloaded, against which every engine load
// verifies the installed libraries.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/voice_files_setup.h"
#include "voice/wake_detector.h"
#include "voice/wake_phrase.h"

namespace kelvo::voice {

inline constexpr std::string_view kVerifiedEngineArchive = "runtime-verified.zip";
// The library the loader opens.
inline constexpr std::string_view kEngineLibrary = "libvosk.so";

// SHA-256 of the bytes as 64 lowercase hexadecimal characters.
std::string sha256_hex(std::span<const std::uint8_t> bytes);
std::string sha256_hex(std::string_view bytes);

// Both installed markers exist (any entry that can be examined) and `runtime-verified.zip` is a
// regular file (a link followed); nothing unreadable counts.
bool voice_files_installed(const std::filesystem::path& voice_dir);

// Checks every library of the engine archive copy in the folder above `engine_dir` against the
// installed file of the same name; `engine_sha256` is what the copy must digest to. The bytes
// of the matched libraries, by their path relative to `engine_dir`.
using VerifiedLibraries = std::map<std::string, std::vector<std::uint8_t>>;
std::expected<VerifiedLibraries, std::string> verify_speech_engine_files(
    const std::filesystem::path& engine_dir, std::string_view engine_sha256);

struct LoadedSpeechEngine {
  std::shared_ptr<WakeDetector> detector;
  WakeWordInfo wake;
};

// Verifies the engine files, loads the verified library, opens the model and makes the wake
// detector for the assistant name. Blocking: run on the blocking pool only.
std::expected<LoadedSpeechEngine, std::string> load_speech_engine(
    const std::filesystem::path& runtime_dir, const std::filesystem::path& model_dir,
    std::string_view agent_name);
// The same with the digest the engine archive copy must have.
std::expected<LoadedSpeechEngine, std::string> load_speech_engine(
    const std::filesystem::path& runtime_dir, const std::filesystem::path& model_dir,
    std::string_view agent_name, std::string_view engine_sha256);

}  // namespace kelvo::voice
