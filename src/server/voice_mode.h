#pragma once
// How voice input starts: push-to-talk, wake phrase, or hands-free listening; and its JSON forms.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kelvo::server {

enum class VoiceMode { Push, Wake, Handsfree };

constexpr std::string_view voice_mode_name(VoiceMode mode) {
  switch (mode) {
    case VoiceMode::Push:
      return "push";
    case VoiceMode::Wake:
      return "wake";
    case VoiceMode::Handsfree:
      return "handsfree";
  }
  return "push";
}

// The name byte for byte: no trimming, no other case.
constexpr std::optional<VoiceMode> parse_voice_mode(std::string_view name) {
  if (name == "push") return VoiceMode::Push;
  if (name == "wake") return VoiceMode::Wake;
  if (name == "handsfree") return VoiceMode::Handsfree;
  return std::nullopt;
}

// Why a JSON value is no voice mode: a name outside the three (`text` names it and the
// accepted ones), or a value of another kind or shape (the caller reports its type error).
struct VoiceModeRefusal {
  bool unknown_name = false;
  std::string text;
};

// Reads the two accepted forms: the string of a name, or an object whose only key is a name
// and whose value is null.
std::expected<VoiceMode, VoiceModeRefusal> voice_mode_from_json(const nlohmann::json& value);

}  // namespace kelvo::server
