#include "voice/voice_files.h"

#include <system_error>

namespace kelvo::voice {
namespace {

bool entry_exists(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::symlink_status(p, ec).type() != std::filesystem::file_type::not_found &&
         !ec;
}

}  // namespace

bool voice_files_installed(const std::filesystem::path& voice_dir) {
  return entry_exists(voice_dir / ".runtime.ok") && entry_exists(voice_dir / ".model.ok") &&
         entry_exists(voice_dir / "runtime-verified.zip");
}

std::expected<LoadedSpeechEngine, std::string> load_speech_engine(const std::filesystem::path&,
                                                                  const std::filesystem::path&,
                                                                  std::string_view) {
  // The verified engine loader comes with the wake-phrase detector; until then no engine
  // can be loaded, and the caller reports that text.
  return std::unexpected(
      std::string("Couldn't load the speech engine: this build has no speech engine loader"));
}

}  // namespace kelvo::voice
