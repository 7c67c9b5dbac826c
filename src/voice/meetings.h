#pragma once
// The meeting recorder's managed state.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace kelvo::voice {

struct MeetingState {
  std::optional<std::string> title;
  bool active = false;
  bool saving = false;
  std::int64_t started_ms = 0;
  bool system_audio = false;
  std::optional<std::string> error;
};

nlohmann::ordered_json to_json(const MeetingState& state);

// The running recording; its body comes with the recorder.
struct Recording;

struct Meetings {
  std::mutex mu;
  MeetingState state;
  std::shared_ptr<Recording> active;
  std::atomic<bool> start_pending{false};
};

// A copy of the meeting state taken under the meeting lock.
MeetingState meeting_snapshot(Meetings& meetings);

}  // namespace kelvo::voice
