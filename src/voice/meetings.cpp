#include "voice/meetings.h"

namespace kelvo::voice {

nlohmann::ordered_json to_json(const MeetingState& state) {
  nlohmann::ordered_json j;
  j["title"] = state.title ? nlohmann::ordered_json(*state.title) : nullptr;
  j["active"] = state.active;
  j["saving"] = state.saving;
  j["started_ms"] = state.started_ms;
  j["system_audio"] = state.system_audio;
  j["error"] = state.error ? nlohmann::ordered_json(*state.error) : nullptr;
  return j;
}

MeetingState meeting_snapshot(Meetings& meetings) {
  std::lock_guard lock(meetings.mu);
  return meetings.state;
}

}  // namespace kelvo::voice
