#include "app/voice_files_setup.h"

#include <fmt/format.h>

#include "kelvo/settings.h"

namespace kelvo::app {

std::vector<VoiceAsset> voice_assets(std::string_view scheme, std::string_view engine_host,
                                     std::string engine_sha256, std::string_view model_host,
                                     std::string model_sha256) {
  return {
      VoiceAsset{"speech engine",
                 fmt::format("{}://{}/alphacep/vosk-api/releases/download/v0.3.45/"
                             "vosk-linux-x86_64-0.3.45.zip",
                             scheme, engine_host),
                 std::move(engine_sha256),
                 "runtime",
                 {std::string(kEngineLibraryEnding)}},
      VoiceAsset{
          "speech model",
          fmt::format("{}://{}/vosk/models/vosk-model-small-en-us-0.15.zip", scheme, model_host),
          std::move(model_sha256),
          "model",
          {}},
  };
}

std::vector<VoiceAsset> voice_assets() {
  return voice_assets("https", settings::kVoiceEngineHost,
                      std::string(settings::kVoiceEngineSha256), settings::kVoiceModelHost,
                      std::string(settings::kVoiceModelSha256));
}

}  // namespace kelvo::app
