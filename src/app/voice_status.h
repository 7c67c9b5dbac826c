#pragma once
// The state of voice input as the pages and the tray see it.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "server/voice_mode.h"

namespace kelvo::app {

enum class RestState { Awake, Standby, Asleep };

constexpr std::string_view rest_state_name(RestState rest) {
  switch (rest) {
    case RestState::Awake:
      return "awake";
    case RestState::Standby:
      return "standby";
    case RestState::Asleep:
      return "asleep";
  }
  return "awake";
}

struct VoiceStatus {
  server::VoiceMode mode = server::VoiceMode::Push;
  bool assets_ready = false;
  bool wake_ready = false;
  bool downloading = false;
  std::optional<std::string> reason;
  RestState rest = RestState::Awake;
  std::string wake_phrase;
  std::optional<std::string> wake_note;
  std::string agent_name;
};

nlohmann::ordered_json to_json(const VoiceStatus& status);

// The loaded wake-phrase engine's phrase.
struct WakeWordInfo {
  std::string agent_name;  // the name it was loaded for
  std::vector<std::string> words;
  std::string phrase;  // as displayed
  std::optional<std::string> note;
};

}  // namespace kelvo::app
