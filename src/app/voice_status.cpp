#include "app/voice_status.h"

namespace kelvo::app {

nlohmann::ordered_json to_json(const VoiceStatus& s) {
  auto opt = [](const std::optional<std::string>& v) {
    return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
  };
  nlohmann::ordered_json j;
  j["mode"] = server::voice_mode_name(s.mode);
  j["assets_ready"] = s.assets_ready;
  j["wake_ready"] = s.wake_ready;
  j["downloading"] = s.downloading;
  j["reason"] = opt(s.reason);
  j["rest"] = rest_state_name(s.rest);
  j["wake_phrase"] = s.wake_phrase;
  j["wake_note"] = opt(s.wake_note);
  j["agent_name"] = s.agent_name;
  return j;
}

}  // namespace kelvo::app
