#include "server/voice_mode.h"

#include <fmt/format.h>

namespace kelvo::server {
namespace {

std::expected<VoiceMode, VoiceModeRefusal> from_name(const std::string& name) {
  if (auto mode = parse_voice_mode(name)) return *mode;
  return std::unexpected(VoiceModeRefusal{
      true,
      fmt::format("unknown variant `{}`, expected one of `push`, `wake`, `handsfree`", name)});
}

}  // namespace

std::expected<VoiceMode, VoiceModeRefusal> voice_mode_from_json(const nlohmann::json& value) {
  if (value.is_string()) return from_name(value.get_ref<const std::string&>());
  if (value.is_object() && value.size() == 1) {
    const auto only = value.begin();
    auto mode = from_name(only.key());
    if (!mode) return mode;
    if (only.value().is_null()) return mode;
  }
  return std::unexpected(VoiceModeRefusal{false, "expected a voice mode"});
}

}  // namespace kelvo::server
