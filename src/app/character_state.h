#pragma once
// The assistant's twelve presence states, in their fixed order.
#include <array>
#include <optional>
#include <string_view>

namespace kelvo::app {

enum class CharacterState {
  Idle,
  Listening,
  Thinking,
  Working,
  Researching,
  Coding,
  Writing,
  Waiting,
  Speaking,
  Success,
  Error,
  Sleeping,
};

inline constexpr std::array<std::string_view, 12> kCharacterStateNames = {
    "idle",    "listening", "thinking", "working", "researching", "coding",
    "writing", "waiting",   "speaking", "success", "error",       "sleeping"};

constexpr std::optional<CharacterState> parse_character_state(std::string_view name) {
  for (size_t i = 0; i < kCharacterStateNames.size(); ++i)
    if (kCharacterStateNames[i] == name) return static_cast<CharacterState>(i);
  return std::nullopt;
}

}  // namespace kelvo::app
