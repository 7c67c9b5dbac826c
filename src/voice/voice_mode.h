#pragma once
// How voice input starts: push-to-talk, wake phrase, or hands-free listening.
#include <optional>
#include <string_view>

namespace kelvo::voice {

enum class VoiceMode { Push, Wake, Handsfree };

constexpr std::string_view voice_mode_name(VoiceMode mode) {
  switch (mode) {
    case VoiceMode::Push: return "push";
    case VoiceMode::Wake: return "wake";
    case VoiceMode::Handsfree: return "handsfree";
  }
  return "push";
}

constexpr std::optional<VoiceMode> parse_voice_mode(std::string_view name) {
  if (name == "push") return VoiceMode::Push;
  if (name == "wake") return VoiceMode::Wake;
  if (name == "handsfree") return VoiceMode::Handsfree;
  return std::nullopt;
}

}  // namespace kelvo::voice
