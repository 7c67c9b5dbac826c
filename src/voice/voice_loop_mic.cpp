// The microphone: open exactly while something needs it, reopened when it fails, stalls, hears
// only digital silence or is no longer the system default; its problems shown in the voice
// status; and the microphone test's levels.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/log.h"
#include "voice/capture_host.h"
#include "voice/voice_loop.h"

namespace kelvo::voice {
namespace {

using namespace std::chrono_literals;

constexpr auto kReopenBackoff = 4s;
// No chunk for longer than this: the capture has stalled.
constexpr auto kStallLimit = 3s;
constexpr auto kDefaultCheckPeriod = 5s;
// Digital silence while idle for this long shows the can't-hear text, for this long reopens.
constexpr std::chrono::milliseconds kCantHearAfter = 2s;
constexpr std::chrono::milliseconds kSilenceReopenAfter = 10s;
static_assert(frames_in(kCantHearAfter) == 62 && frames_in(kSilenceReopenAfter) == 312);
// The microphone test reports the levels of every third chunk.
constexpr std::uint64_t kLevelEvery = 3;
constexpr double kMicTestThreshold = 400.0;

bool all_zero(const Frame& chunk) {
  return std::all_of(chunk.begin(), chunk.end(), [](std::int16_t s) { return s == 0; });
}

}  // namespace

void VoiceLoop::handle(command::SetInputDevice c) {
  const bool blank =
      !c.device || std::all_of(c.device->begin(), c.device->end(),
                               [](unsigned char ch) { return std::isspace(ch) != 0; });
  input_device_ = blank ? std::nullopt : std::move(c.device);
  close_microphone();
  reopen_at_.reset();
  chunks_->clear();
  ensure_microphone();
}

void VoiceLoop::handle(command::MicTest c) {
  mic_test_ = c.on;
  mic_test_count_ = 0;
  reopen_at_.reset();
  ensure_microphone();
  if (!c.on) host_.emit("mic-level", {{"active", false}});
}

void VoiceLoop::handle(command::MicOpened c) {
  if (c.result) mic_opened(c.attempt, std::move(*c.result));
}

void VoiceLoop::handle(command::DefaultMic c) {
  default_check_pending_ = false;
  // Only for the capture it was asked about, and only while that one is idle.
  if (c.attempt != mic_attempt_ || !mic_ || state_ != TurnState::Idle || !c.reason) return;
  reopen_microphone(*c.reason);
}

bool VoiceLoop::microphone_wanted() const {
  if (state_ == TurnState::Listening || mic_test_) return true;
  if (meeting_active_ || rest_ == RestState::Asleep || mode_ == server::VoiceMode::Push)
    return false;
  if (mode_ == server::VoiceMode::Handsfree && rest_ == RestState::Awake) return true;
  return wake_ != nullptr;
}

void VoiceLoop::close_microphone() {
  if (opening_since_) {
    // Its report is void now; the capture it brings stops as its handle is dropped.
    opening_since_.reset();
    ++mic_attempt_;
  }
  if (!mic_) return;
  mic_.reset();
  chunks_->clear();
  forget_heard();
}

void VoiceLoop::ensure_microphone() {
  if (!microphone_wanted()) {
    close_microphone();
    return;
  }
  if (mic_ || opening_since_) return;
  if (reopen_at_ && *reopen_at_ > host_.now()) return;
  const std::uint64_t attempt = ++mic_attempt_;
  opening_since_ = host_.now();
  start_capture_(CaptureKind::Microphone, input_device_, chunks_, kFrameLen,
                 [commands = commands_, attempt](CaptureResult result) {
                   commands->send(command::MicOpened{
                       attempt, std::make_shared<CaptureResult>(std::move(result))});
                 });
}

void VoiceLoop::mic_opened(std::uint64_t attempt, CaptureResult result) {
  if (attempt != mic_attempt_ || !opening_since_) return;  // a handle dropped here stops
  opening_since_.reset();
  if (result) {
    log::info(log::kVoice, "voice: microphone open: {}", result->device_name());
    mic_.emplace(std::move(*result));
    zero_chunks_ = 0;
    reopen_at_.reset();
    last_chunk_at_ = host_.now();
    last_default_check_ = host_.now();
    return;
  }
  mic_failed(result.error());
}

void VoiceLoop::mic_failed(const std::string& error) {
  log::warn(log::kVoice, "voice: couldn't open the microphone: {}", error);
  reopen_at_ = host_.now() + kReopenBackoff;
  if (state_ == TurnState::Listening) host_.emit("voice-error", {{"message", error}});
  show_mic_problem(fmt::format("{} {}", error, kCantHearText));
  if (state_ == TurnState::Listening) drop_utterance_to_idle();
}

void VoiceLoop::watch_capture() {
  if (opening_since_ && host_.now() - *opening_since_ >= kCaptureStartTimeout) {
    // The capture thread did not report in time: counted as a thread that stopped.
    opening_since_.reset();
    ++mic_attempt_;
    mic_failed(std::string(kAudioThreadStopped));
  }
  if (mic_ && mic_->failed()) {
    mic_.reset();
    forget_heard();
    reopen_at_ = host_.now() + kReopenBackoff;
    show_mic_problem(std::string(kDisconnectedText));
    if (state_ == TurnState::Listening) drop_utterance_to_idle();
  }
  if (!mic_ && reopen_at_ && host_.now() >= *reopen_at_) ensure_microphone();
  end_replaced_turn();
  check_microphone(false);
}

bool VoiceLoop::mic_stalled() const { return mic_ && host_.now() - last_chunk_at_ > kStallLimit; }

void VoiceLoop::check_microphone(bool stalled) {
  if (!mic_ || state_ != TurnState::Idle) return;
  if (stalled) return reopen_microphone("no audio arriving");
  if (zero_chunks_ >= frames_in(kSilenceReopenAfter)) return reopen_microphone("only silence");
  if (!input_device_ && !default_check_pending_ &&
      host_.now() - last_default_check_ > kDefaultCheckPeriod) {
    // Asked in the background; a change comes back as DefaultMic.
    last_default_check_ = host_.now();
    default_check_pending_ = true;
    host_.check_default_mic(mic_->device_name(), [commands = commands_, attempt = mic_attempt_](
                                                     std::optional<std::string> reason) {
      commands->send(command::DefaultMic{attempt, std::move(reason)});
    });
  }
}

void VoiceLoop::reopen_microphone(const std::string& reason) {
  log::info(log::kVoice, "voice: reopening the microphone ({})", reason);
  close_microphone();
  reopen_at_.reset();
  ensure_microphone();
}

void VoiceLoop::count_zero_chunk(const Frame& chunk) {
  if (all_zero(chunk)) {
    if (++zero_chunks_ == frames_in(kCantHearAfter)) show_mic_problem(std::string(kCantHearText));
  } else {
    zero_chunks_ = 0;
    show_mic_problem(std::nullopt);
  }
}

void VoiceLoop::show_mic_problem(std::optional<std::string> text) {
  if (text) {
    problem_shown_ = true;
    host_.set_mic_problem(std::move(text));
  } else if (problem_shown_) {
    problem_shown_ = false;
    host_.set_mic_problem(std::nullopt);
  }
}

void VoiceLoop::report_mic_level(const Frame& chunk) {
  if (++mic_test_count_ % kLevelEvery != 0) return;
  const float rms = chunk_rms(chunk);
  unsigned peak = 0;
  for (const std::int16_t s : chunk) peak = std::max(peak, static_cast<unsigned>(std::abs(int{s})));
  nlohmann::ordered_json level;
  level["active"] = true;
  level["device"] =
      mic_ ? nlohmann::ordered_json(mic_->device_name()) : nlohmann::ordered_json(nullptr);
  level["peak"] = peak;
  level["rms"] = std::isfinite(rms) ? nlohmann::ordered_json(rms) : nlohmann::ordered_json(nullptr);
  level["threshold"] = kMicTestThreshold;
  host_.emit("mic-level", level);
}

}  // namespace kelvo::voice
