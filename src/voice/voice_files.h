#pragma once
// The downloaded voice files: the speech engine (runtime) and the speech model (model).
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "voice/wake_detector.h"
#include "voice/wake_phrase.h"

namespace kelvo::voice {

// Both installed markers (.runtime.ok, .model.ok) and the verified engine archive exist; an
// entry that cannot be examined counts as missing.
bool voice_files_installed(const std::filesystem::path& voice_dir);

struct LoadedSpeechEngine {
  std::shared_ptr<WakeDetector> detector;
  WakeWordInfo wake;
};

// Loads the speech engine and the model for the assistant name. Blocking.
std::expected<LoadedSpeechEngine, std::string> load_speech_engine(
    const std::filesystem::path& runtime_dir, const std::filesystem::path& model_dir,
    std::string_view agent_name);

}  // namespace kelvo::voice
