#pragma once
// The voice loop: the one place that decides what the voice side does. It owns the microphone
// capture, watches each chunk for the wake phrase or the start of speech, collects an utterance
// until it ends, starts the voice turn that sends it, follows the turn while it thinks and
// speaks, and keeps the rest state of hands-free mode. It runs on the voice thread only; what it
// does to the rest of the program goes through a LoopHost, so tests drive it pass by pass.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/voice_status.h"
#include "voice/capture.h"
#include "voice/command_channel.h"
#include "voice/frame.h"
#include "voice/player.h"
#include "voice/speech_detect.h"
#include "server/voice_mode.h"
#include "voice/voice_turn.h"
#include "voice/wake_detector.h"

namespace kelvo::voice {

using app::RestState;
using Clock = std::chrono::steady_clock;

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

inline constexpr std::string_view kTurnNotStartedText =
    "Kelvo couldn't send what you said. Try again in a moment.";

// Everything the loop does outside itself. Each call returns at once except `now`'s readers.
class LoopHost {
 public:
  virtual ~LoopHost() = default;
  virtual Clock::time_point now() = 0;
  // Asks in the background whether the system default input still is the open device
  // `device_name` and returns at once; `answer` gets, once and on any thread, "the default
  // microphone is now {name}" when it is another one, none otherwise.
  virtual void check_default_mic(const std::string& device_name,
                                 std::function<void(std::optional<std::string>)> answer) = 0;
  virtual void emit(std::string_view event, const nlohmann::ordered_json& payload) = 0;
  // `stretch`: the number of the stretch the state belongs to.
  virtual void emit_listen_state(std::string_view state, std::uint64_t stretch) = 0;
  virtual void show_overlay() = 0;
  virtual void hide_overlay() = 0;
  // Mirrors a changed rest state into the application (its state, the tray, the voice status).
  virtual void set_rest_state(RestState rest) = 0;
  virtual void set_mic_problem(std::optional<std::string> text) = 0;
  virtual void cancel_active_request() = 0;
  virtual void cancel_request_in_background(std::string id) = 0;
  virtual std::string new_request_id() = 0;
  // Makes `id` the active request; gives the id it replaced.
  virtual std::optional<std::string> begin_request(const std::string& id) = 0;
  virtual bool finish_request(const std::string& id) = 0;
  // True when `id` is no longer the active request and no reply was published for it
  // (`speaking` still false), decided in one hold of the registry's lock, under which replies
  // are published.
  virtual bool turn_replaced(const std::string& id, const std::atomic<bool>& speaking) = 0;
  // Starts the voice turn as a task, not awaited; the system's text when no thread could be
  // started for it.
  virtual std::expected<void, std::string> start_turn(VoiceTurn turn) = 0;
  // Plays spoken news on a thread of its own, which reports PlaybackDone for `turn`; the
  // system's text when the thread could not be started.
  virtual std::expected<void, std::string> start_news(std::shared_ptr<CommandChannel> commands,
                                                      std::vector<std::uint8_t> audio,
                                                      std::shared_ptr<Player> player,
                                                      std::uint64_t turn) = 0;
  virtual void play_earcon(const std::shared_ptr<Player>& player) = 0;
};

struct LoopStart {
  server::VoiceMode mode = server::VoiceMode::Push;
  std::optional<std::string> input_device;  // none: the system default
};

class VoiceLoop {
 public:
  // `start_capture` opens the microphone in the background; its report comes back as a command.
  // `stretch` counts the stretches of the voice side: a new one begins each time it leaves
  // idle (listening and the turn it leads to, or spoken news); the stops read it.
  VoiceLoop(LoopHost& host, AsyncCaptureStarter start_capture,
            std::shared_ptr<CommandChannel> commands, std::shared_ptr<Player> player,
            std::shared_ptr<std::atomic<bool>> available, LoopStart start,
            std::shared_ptr<std::atomic<std::uint64_t>> stretch =
                std::make_shared<std::atomic<std::uint64_t>>(0));
  VoiceLoop(const VoiceLoop&) = delete;
  VoiceLoop& operator=(const VoiceLoop&) = delete;

  // The loop itself, forever: the first microphone check, then passes. With nothing open (no
  // capture, no microphone test, no utterance or turn, no pending retry) it waits for its next
  // command without a bound instead of passing every 50 ms.
  [[noreturn]] void run();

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
  std::shared_ptr<std::atomic<std::uint64_t>> turn_counter() const { return turn_counter_; }
  std::shared_ptr<std::atomic<bool>> speaking() const { return speaking_; }
  std::uint64_t stretch() const { return stretch_->load(); }

 private:
  void handle_chunk(const Frame& chunk);
  void idle_chunk(const Frame& chunk);
  void listening_chunk(const Frame& chunk);
  void busy_chunk(const Frame& chunk);
  std::vector<std::int16_t> heard_samples(bool wake_hit, bool& feed_preroll);
  void start_voice_turn();
  void end_replaced_turn();

  void begin_listening(std::vector<std::int16_t> samples, bool feed_preroll, bool earcon,
                       bool follow_up);
  void end_listening();
  void cancel_turn();
  void go_idle();
  void drop_utterance_to_idle();
  void change_rest(RestState rest);
  void apply_outcome(std::uint8_t outcome);
  void reset_wake();
  void reset_onset() { onset_ = OnsetDetector{}; }
  // Empties the pre-roll and forgets the speech heard so far: what starts an utterance is only
  // ever heard since listening last started or ended.
  void forget_heard();
  void listen_state(std::string_view state) { host_.emit_listen_state(state, stretch_->load()); }
  // False for a stop that names a stretch other than the current one.
  bool stops_now(const std::optional<std::uint64_t>& stretch) const {
    return !stretch || *stretch == stretch_->load();
  }

  // Microphone supervision.
  bool microphone_wanted() const;
  void ensure_microphone();
  void watch_capture();
  void check_microphone(bool stalled);
  void count_zero_chunk(const Frame& chunk);
  void show_mic_problem(std::optional<std::string> text);
  void report_mic_level(const Frame& chunk);
  void close_microphone();
  void mic_opened(std::uint64_t attempt, CaptureResult result);
  void mic_failed(const std::string& error);
  void reopen_microphone(const std::string& reason);

  LoopHost& host_;
  AsyncCaptureStarter start_capture_;
  std::shared_ptr<CommandChannel> commands_;
  std::shared_ptr<FrameChannel> chunks_;
  std::optional<CaptureHandle> mic_;
  // The microphone's opening in the background: its number (a report of an older one is void)
  // and since when it runs.
  std::uint64_t mic_attempt_ = 0;
  std::optional<Clock::time_point> opening_since_;
  bool default_check_pending_ = false;
  PreRoll preroll_;
  std::optional<std::string> turn_request_;
  std::optional<std::string> input_device_;
  TurnState state_ = TurnState::Idle;
  std::vector<std::int16_t> utterance_;
  std::uint64_t skip_chunks_ = 0;
  UtteranceEndDetector end_detector_;
  bool follow_up_ = false;
  Clock::time_point last_chunk_at_;
  Clock::time_point last_default_check_;
  std::optional<Clock::time_point> reopen_at_;
  std::shared_ptr<std::atomic<bool>> available_;
  std::shared_ptr<Player> player_;
  std::shared_ptr<std::atomic<std::uint64_t>> turn_counter_;
  std::shared_ptr<std::atomic<bool>> speaking_;
  std::shared_ptr<std::atomic<std::uint64_t>> stretch_;
  std::shared_ptr<WakeDetector> wake_;
  OnsetDetector onset_;
  std::uint64_t zero_chunks_ = 0;
  std::uint64_t mic_test_count_ = 0;
  bool meeting_active_ = false;
  bool reading_aloud_ = false;
  bool problem_shown_ = false;
  bool mic_test_ = false;
  server::VoiceMode mode_;
  RestState rest_ = RestState::Awake;
};

}  // namespace kelvo::voice
