#pragma once
// The voice loop: the one place that decides what the voice side does. It owns the microphone
// capture, watches each chunk for the wake phrase or the start of speech, collects an utterance
// until it ends, starts the voice turn that sends it, follows the turn while it thinks and
// speaks, and keeps the rest state of hands-free mode. It runs on the voice thread only; what it
// does to the rest of the program goes through a LoopHost, so tests drive it pass by pass.
//
// Its parts: the passes and the commands that set it (voice_loop.cpp), listening and onset
// (voice_loop_listen.cpp), turns and replies (voice_loop_turns.cpp) and the microphone
// (voice_loop_mic.cpp). Each command has a handler of its own in the part it belongs to.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/voice_mode.h"
#include "voice/capture.h"
#include "voice/command_channel.h"
#include "voice/current_turn.h"
#include "voice/frame.h"
#include "voice/loop_host.h"
#include "voice/player.h"
#include "voice/speech_detect.h"
#include "voice/wake_detector.h"

namespace kelvo::voice {

// Busy: a turn thinks or speaks (a voice turn, or spoken news).
enum class TurnState { Idle, Listening, Busy };

// The longest wait for audio in one pass: how late a command is handled while no audio flows.
inline constexpr std::chrono::milliseconds kPassWait{50};

inline constexpr std::string_view kDisconnectedText =
    "The microphone was disconnected \u2014 Kelvo will pick it up again when it is back.";
// On Linux the microphone is chosen and muted in the desktop's sound settings (there is no
// per-program microphone permission to grant), so that is where the text sends the user.
inline constexpr std::string_view kCantHearText =
    "Kelvo can't hear the microphone \u2014 check in your desktop's sound settings that it is "
    "the input in use and isn't muted.";

// How listening begins. `samples`: what was heard before it, which starts the utterance;
// `feed_preroll`: they also go through end-of-speech detection (speech already under way);
// `earcon`: the earcon sounds, and the chunks it covers go into the utterance unjudged;
// `follow_up`: the hands-free follow-up after a reply, which waits longer for speech and goes
// idle without a word when none comes.
struct ListenStart {
  Frame samples{};
  bool feed_preroll = false;
  bool earcon = false;
  bool follow_up = false;
};

struct LoopStart {
  server::VoiceMode mode = server::VoiceMode::Push;
  std::optional<std::string> input_device;  // none: the system default
};

class VoiceLoop {
 public:
  // `start_capture` opens the microphone in the background; its report comes back as a command.
  // `stretch` holds the number of the stretch of the voice side that goes on, kNoStretch while
  // it is idle: a new one begins each time it leaves idle (listening and the turn it leads to,
  // or spoken news) and ends when it is idle again; the stops read it.
  VoiceLoop(LoopHost& host, AsyncCaptureStarter start_capture,
            std::shared_ptr<CommandChannel> commands, std::shared_ptr<Player> player,
            std::shared_ptr<std::atomic<bool>> available, LoopStart start,
            std::shared_ptr<std::atomic<std::uint64_t>> stretch =
                std::make_shared<std::atomic<std::uint64_t>>(0));
  VoiceLoop(const VoiceLoop&) = delete;
  VoiceLoop& operator=(const VoiceLoop&) = delete;

  // The loop itself, until an EndLoop: the first microphone check, then passes. With nothing
  // open (no capture, no microphone test, no utterance or turn, no pending retry) it waits for
  // its next command without a bound instead of passing every 50 ms.
  void run();

  // The first step of the loop: open the microphone when it is wanted.
  void start();
  // One pass: the waiting commands, `available`, the capture watch, at most `wait` for audio,
  // then every chunk that came.
  void pass(std::chrono::milliseconds wait = kPassWait);
  // True while the loop has something open that its passes must watch.
  bool needs_passes() const;
  void execute(VoiceCommand command);

  // What tests look at.
  TurnState state() const { return state_; }
  RestState rest() const { return rest_; }
  bool mic_open() const { return mic_.has_value(); }
  bool mic_opening() const { return opening_since_.has_value(); }
  const std::vector<std::int16_t>& utterance() const { return utterance_; }
  std::shared_ptr<FrameChannel> chunks() const { return chunks_; }
  std::shared_ptr<CurrentTurn> current_turn() const { return current_; }
  std::uint64_t stretch() const { return stretch_->load(); }

 private:
  // Commands that set how the loop works (voice_loop.cpp).
  void handle(command::SetMode c);
  void handle(command::MeetingActive c);
  void handle(command::ReadingAloud c);
  void handle(command::EndLoop c);

  // Listening and onset (voice_loop_listen.cpp).
  void handle(command::StartListening c);
  void handle(command::CancelListening c);
  void handle(command::SetWakeDetector c);
  void handle_chunk(const Frame& chunk);
  void idle_chunk(const Frame& chunk);
  void listening_chunk(const Frame& chunk);
  void busy_chunk(const Frame& chunk);
  // How listening begins after a hit of the wake phrase (`wake_hit`) or of the onset.
  ListenStart heard(bool wake_hit);
  void begin_listening(ListenStart start);
  void end_listening();
  // Forgets everything heard so far: the pre-roll, the onset's count and background, what the
  // wake detector has heard. What starts an utterance is only ever heard since listening last
  // started or ended, and since the last break in listening: a meeting's start and end, a
  // read-aloud, a microphone closed or changed, a backlog skipped.
  void forget_heard();

  // Turns and replies (voice_loop_turns.cpp).
  void handle(command::PlaybackDone c);
  void handle(command::TurnOutcome c);
  void handle(command::SpeakAudio c);
  void handle(command::StopSpeaking c);
  void start_voice_turn();
  void end_replaced_turn();
  void cancel_turn();
  void go_idle();
  void drop_utterance_to_idle();
  void change_rest(RestState rest);
  void apply_outcome(TurnEnd outcome);
  // Idle: the stretch that went on has ended.
  void become_idle() {
    state_ = TurnState::Idle;
    stretch_->store(kNoStretch);
  }
  void begin_stretch() { stretch_->store(++stretches_); }
  // Each listen state belongs to the newest stretch: "idle" to the one that has just ended.
  void listen_state(std::string_view state) { host_.emit_listen_state(state, stretches_); }
  bool stops_now(const std::optional<std::uint64_t>& stretch) const {
    return stop_applies(stretch, stretch_->load());
  }

  // The microphone (voice_loop_mic.cpp).
  void handle(command::SetInputDevice c);
  void handle(command::MicTest c);
  void handle(command::MicOpened c);
  void handle(command::DefaultMic c);
  bool microphone_wanted() const;
  void ensure_microphone();
  void watch_capture();
  // Open, and no chunk for longer than a healthy capture ever takes.
  bool mic_stalled() const;
  void check_microphone(bool stalled);
  void count_zero_chunk(const Frame& chunk);
  void show_mic_problem(std::optional<std::string> text);
  void report_mic_level(const Frame& chunk);
  void close_microphone();
  void mic_opened(std::uint64_t attempt, CaptureResult result);
  void mic_failed(const std::string& error);
  void reopen_microphone(const std::string& reason);

  LoopHost& host_;
  std::shared_ptr<CommandChannel> commands_;
  std::shared_ptr<std::atomic<bool>> available_;
  TurnState state_ = TurnState::Idle;
  server::VoiceMode mode_;
  RestState rest_ = RestState::Awake;
  bool meeting_active_ = false;
  bool reading_aloud_ = false;
  bool ended_ = false;
  std::shared_ptr<std::atomic<std::uint64_t>> stretch_;
  std::uint64_t stretches_ = 0;  // the number of the newest stretch

  // Listening and onset.
  std::shared_ptr<WakeDetector> wake_;
  OnsetDetector onset_;
  PreRoll preroll_;
  std::vector<std::int16_t> utterance_;
  UtteranceEndDetector end_detector_;
  std::uint64_t skip_chunks_ = 0;  // still to go into the utterance unjudged (the earcon's)
  bool follow_up_ = false;

  // Turns and replies.
  std::shared_ptr<CurrentTurn> current_;
  std::optional<std::string> turn_request_;  // the request of the voice turn in flight
  std::shared_ptr<Player> player_;

  // The microphone.
  AsyncCaptureStarter start_capture_;
  std::shared_ptr<FrameChannel> chunks_;
  std::optional<CaptureHandle> mic_;
  std::optional<std::string> input_device_;
  // The microphone's opening in the background: its number (a report of an older one is void)
  // and since when it runs.
  std::uint64_t mic_attempt_ = 0;
  std::optional<Clock::time_point> opening_since_;
  std::optional<Clock::time_point> reopen_at_;
  Clock::time_point last_chunk_at_;
  Clock::time_point last_default_check_;
  bool default_check_pending_ = false;
  std::uint64_t zero_chunks_ = 0;
  bool problem_shown_ = false;
  bool mic_test_ = false;
  std::uint64_t mic_test_count_ = 0;
};

}  // namespace kelvo::voice
