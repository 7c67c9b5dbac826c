#pragma once
// The meeting recorder's managed state: the published MeetingState, the meeting that records
// right now, the flag of an open start request and the recorder threads, with the four edits
// that change the state. Two mutexes; when both are held, the one of `recording` is taken first.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/thread_group.h"
#include "voice/capture.h"

namespace kelvo::app {
struct App;
}

namespace kelvo::voice {

struct MeetingState {
  bool active = false;  // a recording is running
  bool saving = false;  // the recording has stopped and is being uploaded and finished
  std::optional<std::string> title;
  std::optional<std::uint64_t> started_ms;
  bool system_audio = false;
  std::optional<std::string> error;
  bool operator==(const MeetingState&) const = default;
};

// The six members in field order, absent values as null.
nlohmann::ordered_json to_json(const MeetingState& state);

struct ActiveMeeting {
  std::string id;
  std::shared_ptr<std::atomic<bool>> stop;
};

// How meetings open their captures, read the recording clock and wait between upload
// attempts; the defaults are the real ones, tests put scripted ones in.
struct MeetingSeams {
  CaptureStarter start_capture;  // empty: voice::start_capture
  std::function<std::chrono::steady_clock::time_point()> clock = [] {
    return std::chrono::steady_clock::now();
  };
  std::function<void(std::chrono::milliseconds)> sleep;  // empty: a real sleep
  std::function<std::chrono::system_clock::time_point()> wall_clock = [] {
    return std::chrono::system_clock::now();
  };
};

// The recorder threads `kelvo-meeting`, each with the stop flag it records until. Their end
// raises every flag and joins every thread; it comes before what they use goes.
class RecorderThreads {
 public:
  RecorderThreads() = default;
  ~RecorderThreads();  // end
  RecorderThreads(const RecorderThreads&) = delete;
  RecorderThreads& operator=(const RecorderThreads&) = delete;

  // Runs `fn` (which must not throw) on a new thread that ends once `stop` is raised; the
  // system's text when no thread can be started.
  std::expected<void, std::string> start(std::shared_ptr<std::atomic<bool>> stop,
                                         std::function<void()> fn);
  // Raises the stop flag of every recorder and waits until each thread has ended.
  void end();

 private:
  std::mutex mu_;
  std::vector<std::shared_ptr<std::atomic<bool>>> stops_;  // of the recorders that may still run
  app::ThreadGroup threads_{app::start_system_thread};
};

struct Meetings {
  std::mutex state_mu;
  MeetingState state;
  std::mutex recording_mu;
  std::optional<ActiveMeeting> recording;
  std::atomic<bool> starting{false};
  MeetingSeams seams;
  RecorderThreads recorders;  // last: they end before the rest goes
};

// The edits of MeetingState.
namespace edit {
struct Started {
  std::string title;
  bool system_audio = false;
};
struct Stopped {};
struct Finished {
  std::optional<std::string> error;
};
struct Failed {
  std::string error;
};
}  // namespace edit
using MeetingEdit = std::variant<edit::Started, edit::Stopped, edit::Finished, edit::Failed>;

// Applies `e` to `state`; `now_ms` is the started time of a started edit.
void apply_meeting_edit(MeetingState& state, const MeetingEdit& e, std::uint64_t now_ms);

// A copy of the meeting state taken under its lock.
MeetingState meeting_snapshot(Meetings& meetings);
// True while a meeting is in `recording`.
bool is_recording(Meetings& meetings);
// Whole milliseconds since 1970-01-01 UTC of `now`; 0 before that.
std::uint64_t unix_ms(std::chrono::system_clock::time_point now);
std::uint64_t now_unix_ms();

// Applies the edit under the state lock, then updates the tray and emits `meeting-state`
// to every window with the new state.
void emit_meeting_state(app::App& app, const MeetingEdit& e);

}  // namespace kelvo::voice
