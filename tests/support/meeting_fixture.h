#pragma once
// Scripted captures and a settable clock for the meeting recorder: the test feeds each opened
// capture's frame queue itself and decides what time the recorder reads.
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "support/server_app.h"
#include "voice/capture.h"
#include "voice/meetings.h"

namespace kelvo::testing {

class ScriptedCaptures : public std::enable_shared_from_this<ScriptedCaptures> {
 public:
  struct Opened {
    voice::CaptureKind kind;
    std::optional<std::string> device;
    std::shared_ptr<voice::FrameChannel> frames;
    std::shared_ptr<voice::StopChannel> stop;
    std::shared_ptr<std::atomic<bool>> failed;
  };

  static std::shared_ptr<ScriptedCaptures> make() { return std::make_shared<ScriptedCaptures>(); }
  // Opening `kind` fails with `error`.
  void fail(voice::CaptureKind kind, std::string error);
  voice::CaptureStarter starter();

  std::vector<Opened> opened() const;
  // The last opened capture of `kind`, waiting (bounded) for it to be opened.
  std::optional<Opened> wait_for(voice::CaptureKind kind,
                                 std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
  // Whether the owner of the capture has dropped its handle.
  static bool stopped(const Opened& capture);

 private:
  mutable std::mutex mu_;
  std::vector<Opened> opened_;
  std::map<voice::CaptureKind, std::string> errors_;
};

// A steady clock the test sets; starts at an arbitrary fixed point.
class TestClock {
 public:
  std::chrono::steady_clock::time_point now() const;
  void set(double seconds);  // seconds after the starting point
  std::function<std::chrono::steady_clock::time_point()> function();

 private:
  std::shared_ptr<std::atomic<std::int64_t>> ns_ = std::make_shared<std::atomic<std::int64_t>>(0);
};

// ServerApp with the meeting state, scripted captures, a settable recording clock and upload
// waits that are recorded instead of slept.
struct MeetingApp : ServerApp {
  MeetingApp();
  ~MeetingApp();  // stops a meeting still recording, so that its uploader ends
  std::vector<std::chrono::milliseconds> waits() const;
  // The meeting-state payloads so far.
  std::vector<nlohmann::ordered_json> states() const { return payloads("meeting-state"); }
  // The MeetingActive values sent to the voice thread so far.
  std::vector<bool> meeting_active_flags();
  std::string meeting_folder(const std::string& id) const;

  std::shared_ptr<ScriptedCaptures> captures = ScriptedCaptures::make();
  TestClock clock;

 private:
  mutable std::mutex mu_;
  std::vector<std::chrono::milliseconds> waits_;
};

// A frame of `len` samples, each `value`.
voice::Frame frame_of(std::int16_t value, std::size_t len = voice::kFrameLen);

}  // namespace kelvo::testing
