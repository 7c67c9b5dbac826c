#include "voice/voice_loop.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <span>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

#include "base/log.h"
#include "voice/capture_host.h"
#include "voice/playback.h"

namespace kelvo::voice {
namespace {

using namespace std::chrono_literals;

constexpr auto kReopenBackoff = 4s;
constexpr auto kStallLimit = 3s;
constexpr auto kDefaultCheckPeriod = 5s;
constexpr std::uint64_t kCantHearAt = 62;
constexpr std::uint64_t kSilenceReopenAt = 312;
constexpr std::size_t kBacklogLimit = 48;
constexpr std::size_t kBacklogKeep = 16;
constexpr std::uint64_t kEarconSkipChunks = 10;
constexpr std::size_t kUtteranceRoom = 128000;
constexpr double kMicTestThreshold = 400.0;

enum : std::uint8_t { kGoOn = 0, kFailed = 1, kEndConversation = 2, kSleep = 3 };

bool all_zero(const Frame& chunk) {
  return std::all_of(chunk.begin(), chunk.end(), [](std::int16_t s) { return s == 0; });
}

nlohmann::ordered_json message(std::string_view text) {
  nlohmann::ordered_json payload;
  payload["message"] = text;
  return payload;
}

}  // namespace

VoiceLoop::VoiceLoop(LoopHost& host, AsyncCaptureStarter start_capture,
                     std::shared_ptr<CommandChannel> commands, std::shared_ptr<Player> player,
                     std::shared_ptr<std::atomic<bool>> available, LoopStart start,
                     std::shared_ptr<std::atomic<std::uint64_t>> stretch)
    : host_(host),
      start_capture_(std::move(start_capture)),
      commands_(std::move(commands)),
      chunks_(std::make_shared<FrameChannel>()),
      input_device_(std::move(start.input_device)),
      available_(std::move(available)),
      player_(std::move(player)),
      turn_counter_(std::make_shared<std::atomic<std::uint64_t>>(0)),
      speaking_(std::make_shared<std::atomic<bool>>(false)),
      stretch_(std::move(stretch)),
      mode_(start.mode) {
  last_chunk_at_ = host_.now();
  last_default_check_ = host_.now();
}

void VoiceLoop::run() {
  start();
  for (;;) {
    if (!needs_passes()) execute(commands_->receive());
    pass();
  }
}

void VoiceLoop::start() { ensure_microphone(); }

bool VoiceLoop::needs_passes() const {
  return mic_ || mic_test_ || state_ != TurnState::Idle || reopen_at_ || opening_since_;
}

void VoiceLoop::pass(std::chrono::milliseconds wait) {
  while (auto command = commands_->try_receive()) execute(std::move(*command));
  available_->store(state_ == TurnState::Idle && !meeting_active_ && !reading_aloud_ &&
                    rest_ != RestState::Asleep);
  watch_capture();

  auto first = chunks_->receive(wait);
  if (!first) {
    check_microphone(mic_ && host_.now() - last_chunk_at_ > kStallLimit);
    return;
  }
  last_chunk_at_ = host_.now();
  std::vector<Frame> batch;
  batch.push_back(std::move(*first));
  for (auto& more : chunks_->take_all()) batch.push_back(std::move(more));

  if (batch.size() >= kBacklogLimit && state_ == TurnState::Idle) {
    log::warn(log::kVoice, "voice: {} frames behind the microphone; skipping ahead", batch.size());
    batch.erase(batch.begin(), batch.end() - static_cast<std::ptrdiff_t>(kBacklogKeep));
    reset_wake();
  }
  for (const Frame& chunk : batch) handle_chunk(chunk);
}

void VoiceLoop::execute(VoiceCommand command) {
  std::visit(
      [this](auto& c) {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, command::StartListening>) {
          host_.cancel_active_request();
          change_rest(RestState::Awake);
          begin_listening({}, false, true, false);
        } else if constexpr (std::is_same_v<C, command::CancelListening>) {
          if (stops_now(c.stretch)) end_listening();
        } else if constexpr (std::is_same_v<C, command::SetWakeDetector>) {
          wake_ = std::move(c.detector);
          ensure_microphone();
        } else if constexpr (std::is_same_v<C, command::SetMode>) {
          end_listening();
          mode_ = c.mode;
          reset_onset();
          reset_wake();
          forget_heard();
          chunks_->clear();
          change_rest(RestState::Awake);
          ensure_microphone();
        } else if constexpr (std::is_same_v<C, command::PlaybackDone>) {
          if (c.turn != turn_counter_->load() || state_ != TurnState::Busy) return;
          if (auto id = std::exchange(turn_request_, std::nullopt)) (void)host_.finish_request(*id);
          state_ = TurnState::Idle;
          apply_outcome(c.outcome);
          if (mode_ == server::VoiceMode::Handsfree && c.outcome == kGoOn && rest_ == RestState::Awake &&
              !meeting_active_ && !reading_aloud_)
            begin_listening({}, false, false, true);
          else
            go_idle();
        } else if constexpr (std::is_same_v<C, command::MeetingActive>) {
          meeting_active_ = c.active;
          if (c.active) end_listening();
          ensure_microphone();
        } else if constexpr (std::is_same_v<C, command::ReadingAloud>) {
          reading_aloud_ = c.on;
          reset_wake();
          forget_heard();
        } else if constexpr (std::is_same_v<C, command::SetInputDevice>) {
          const bool blank =
              !c.device || std::all_of(c.device->begin(), c.device->end(),
                                       [](unsigned char ch) { return std::isspace(ch) != 0; });
          input_device_ = blank ? std::nullopt : std::move(c.device);
          close_microphone();
          reopen_at_.reset();
          chunks_->clear();
          ensure_microphone();
        } else if constexpr (std::is_same_v<C, command::MicTest>) {
          mic_test_ = c.on;
          mic_test_count_ = 0;
          reopen_at_.reset();
          ensure_microphone();
          if (!c.on) host_.emit("mic-level", {{"active", false}});
        } else if constexpr (std::is_same_v<C, command::SpeakAudio>) {
          if (state_ != TurnState::Idle || meeting_active_ || reading_aloud_ ||
              rest_ == RestState::Asleep)
            return;
          state_ = TurnState::Busy;
          speaking_->store(true);
          const std::uint64_t turn = turn_counter_->fetch_add(1) + 1;
          stretch_->fetch_add(1);
          listen_state("speaking");
          host_.show_overlay();
          ensure_microphone();
          if (auto started = host_.start_news(commands_, std::move(c.audio), player_, turn);
              !started) {
            // The news is not spoken; the user learns so, and the loop goes on as after it.
            log::warn(log::kVoice, "voice: spoken news not played: {}", started.error());
            host_.emit("voice-error",
                       message(fmt::format("{} ({})", kNewsNotPlayedText, started.error())));
            go_idle();
          }
        } else if constexpr (std::is_same_v<C, command::StopSpeaking>) {
          if (state_ == TurnState::Busy && stops_now(c.stretch)) cancel_turn();
        } else if constexpr (std::is_same_v<C, command::TurnOutcome>) {
          if (c.turn != turn_counter_->load() || state_ != TurnState::Busy) return;
          apply_outcome(c.outcome);
          ensure_microphone();
        } else if constexpr (std::is_same_v<C, command::MicOpened>) {
          if (c.result) mic_opened(c.attempt, std::move(*c.result));
        } else if constexpr (std::is_same_v<C, command::DefaultMic>) {
          default_check_pending_ = false;
          // Only for the capture it was asked about, and only while that one is idle.
          if (c.attempt != mic_attempt_ || !mic_ || state_ != TurnState::Idle || !c.reason) return;
          reopen_microphone(*c.reason);
        }
      },
      command);
}

// Chunks ---------------------------------------------------------------------------------------

void VoiceLoop::handle_chunk(const Frame& chunk) {
  if (mic_test_) report_mic_level(chunk);
  switch (state_) {
    case TurnState::Idle:
      idle_chunk(chunk);
      break;
    case TurnState::Listening:
      listening_chunk(chunk);
      break;
    case TurnState::Busy:
      busy_chunk(chunk);
      break;
  }
}

void VoiceLoop::idle_chunk(const Frame& chunk) {
  count_zero_chunk(chunk);
  push_preroll(preroll_, chunk);
  if (reading_aloud_ || meeting_active_ || rest_ == RestState::Asleep || mode_ == server::VoiceMode::Push)
    return;
  bool wake_hit = false;
  bool onset_hit = false;
  if (mode_ == server::VoiceMode::Wake || rest_ == RestState::Standby) {
    if (!wake_) return;
    wake_hit = wake_->feed(chunk);
  } else {  // hands-free and awake
    onset_hit = detect_onset(onset_, chunk);
  }
  if (!wake_hit && !onset_hit) return;
  // The hit's audio is taken before waking up, which resets the wake detector and would drop it.
  bool feed_preroll = true;
  std::vector<std::int16_t> samples = heard_samples(wake_hit, feed_preroll);
  change_rest(RestState::Awake);
  begin_listening(std::move(samples), feed_preroll, wake_hit, false);
}

// What led to the hit: for an onset the stretch of speech it ended and the pre-roll's lead before
// it, for the wake phrase as much as an onset window and that lead, all of it heard since
// listening last started or ended.
std::vector<std::int16_t> VoiceLoop::heard_samples(bool wake_hit, bool& feed_preroll) {
  const std::size_t chunks =
      (wake_hit ? std::size_t{kOnsetChunks} : std::size_t{onset_.speech_chunks}) + PreRoll::kLead;
  std::vector<std::int16_t> samples = preroll_.take(chunks);
  feed_preroll = true;
  if (wake_hit) {
    feed_preroll = false;
    if (auto kept = wake_->take()) {
      samples = std::move(kept->samples);
      feed_preroll = kept->more_words;
    }
  }
  return samples;
}

void VoiceLoop::listening_chunk(const Frame& chunk) {
  utterance_.insert(utterance_.end(), chunk.begin(), chunk.end());
  if (skip_chunks_ > 0) {
    --skip_chunks_;
    return;
  }
  switch (detect_utterance_end(end_detector_, chunk)) {
    case UtteranceProgress::Waiting:
    case UtteranceProgress::InSpeech:
      break;
    case UtteranceProgress::Finished:
    case UtteranceProgress::TimeLimit:
      start_voice_turn();
      break;
    case UtteranceProgress::NoSpeech: {
      const bool follow_up = follow_up_;
      go_idle();
      if (!follow_up) host_.emit("voice-error", message("I didn't hear anything, try again."));
      break;
    }
  }
}

void VoiceLoop::busy_chunk(const Frame& chunk) {
  if (reading_aloud_ || meeting_active_) return;
  if (speaking_->load()) {
    // No interruption while reply audio plays.
    reset_wake();
    forget_heard();
    return;
  }
  push_preroll(preroll_, chunk);
  bool wake_hit = false;
  bool onset_hit = false;
  if (wake_ && rest_ != RestState::Asleep &&
      (mode_ == server::VoiceMode::Wake || (mode_ == server::VoiceMode::Handsfree && rest_ != RestState::Awake)))
    wake_hit = wake_->feed(chunk);
  if (mode_ == server::VoiceMode::Handsfree && !speaking_->load()) onset_hit = detect_onset(onset_, chunk);
  if (!wake_hit && !onset_hit) return;
  // Barge-in: the user speaks again while the turn thinks; the rest state stays.
  bool feed_preroll = true;
  std::vector<std::int16_t> samples = heard_samples(wake_hit, feed_preroll);
  begin_listening(std::move(samples), feed_preroll, false, false);
}

void VoiceLoop::start_voice_turn() {
  std::vector<std::int16_t> samples = std::exchange(utterance_, {});
  forget_heard();
  state_ = TurnState::Busy;
  speaking_->store(false);
  ensure_microphone();
  listen_state("thinking");
  std::string id = host_.new_request_id();
  if (auto replaced = host_.begin_request(id)) host_.cancel_request_in_background(*replaced);
  turn_request_ = id;
  host_.emit("voice-turn-started", {{"request_id", id}});
  const std::uint64_t turn = turn_counter_->fetch_add(1) + 1;
  const std::uint64_t generation = player_->generation.fetch_add(1) + 1;
  stop_current_sink(*player_);
  auto started =
      host_.start_turn(VoiceTurn{commands_, std::move(samples), std::move(id), turn_counter_, turn,
                                 speaking_, player_, generation, stretch_->load()});
  if (started) return;
  // Nothing will report for this turn: it fails here, as a failed turn does.
  log::warn(log::kVoice, "voice: the voice turn could not start: {}", started.error());
  host_.emit("voice-error", message(fmt::format("{} ({})", kTurnNotStartedText, started.error())));
  if (auto own = std::exchange(turn_request_, std::nullopt)) (void)host_.finish_request(*own);
  go_idle();
}

// A turn that is still thinking while another request (a chat, a confirmation, a regenerated
// reply) took its place will never report: its reply is not published for a request that is no
// longer active. Whoever replaced the request has dealt with it on the server; the loop only
// voids the turn's reports and returns to idle. A reply published just before the request was
// replaced plays on: the check and the publication exclude each other.
void VoiceLoop::end_replaced_turn() {
  if (state_ != TurnState::Busy || !turn_request_) return;
  if (!host_.turn_replaced(*turn_request_, *speaking_)) return;
  turn_counter_->fetch_add(1);
  turn_request_.reset();
  go_idle();
}

// Loop operations ----------------------------------------------------------------------------

void VoiceLoop::begin_listening(std::vector<std::int16_t> samples, bool feed_preroll, bool earcon,
                                bool follow_up) {
  host_.cancel_active_request();
  if (state_ == TurnState::Busy) cancel_turn();
  if (state_ != TurnState::Idle) return;  // listening already: the utterance goes on
  forget_heard();
  stop_playback(*player_);
  reopen_at_.reset();
  end_detector_ = UtteranceEndDetector{};
  end_detector_.no_speech_limit_ms = follow_up ? kFollowUpNoSpeechLimitMs : kNoSpeechLimitMs;
  utterance_.clear();
  utterance_.reserve(kUtteranceRoom);
  for (std::size_t at = 0; at < samples.size(); at += kFrameLen) {
    const std::span<const std::int16_t> piece(samples.data() + at,
                                              std::min(kFrameLen, samples.size() - at));
    utterance_.insert(utterance_.end(), piece.begin(), piece.end());
    if (feed_preroll) (void)detect_utterance_end(end_detector_, piece);
  }
  state_ = TurnState::Listening;
  stretch_->fetch_add(1);
  follow_up_ = follow_up;
  if (earcon) {
    skip_chunks_ = kEarconSkipChunks;
    host_.play_earcon(player_);
  } else {
    skip_chunks_ = 0;
  }
  listen_state("listening");
  host_.show_overlay();
  ensure_microphone();
}

void VoiceLoop::end_listening() {
  if (state_ == TurnState::Listening) {
    utterance_.clear();
    forget_heard();
    state_ = TurnState::Idle;
    listen_state("idle");
    host_.hide_overlay();
    ensure_microphone();
  } else if (state_ == TurnState::Busy) {
    cancel_turn();
  }
}

void VoiceLoop::cancel_turn() {
  turn_counter_->fetch_add(1);
  if (auto id = std::exchange(turn_request_, std::nullopt)) {
    (void)host_.finish_request(*id);
    host_.cancel_request_in_background(*id);
  }
  stop_playback(*player_);
  forget_heard();
  state_ = TurnState::Idle;
  listen_state("idle");
  host_.hide_overlay();
  ensure_microphone();
}

void VoiceLoop::go_idle() {
  reset_wake();
  forget_heard();
  reset_onset();
  chunks_->clear();
  utterance_.clear();
  state_ = TurnState::Idle;
  listen_state("idle");
  host_.hide_overlay();
  ensure_microphone();
}

void VoiceLoop::drop_utterance_to_idle() {
  utterance_.clear();
  forget_heard();
  state_ = TurnState::Idle;
  listen_state("idle");
  host_.hide_overlay();
}

void VoiceLoop::change_rest(RestState rest) {
  if (rest == rest_) return;
  rest_ = rest;
  reset_onset();
  reset_wake();
  host_.set_rest_state(rest);
}

void VoiceLoop::apply_outcome(std::uint8_t outcome) {
  if (outcome == kSleep)
    change_rest(RestState::Asleep);
  else if (outcome == kEndConversation && mode_ == server::VoiceMode::Handsfree)
    change_rest(RestState::Standby);
}

void VoiceLoop::forget_heard() {
  preroll_.clear();
  restart_speech(onset_);
}

void VoiceLoop::reset_wake() {
  if (wake_) wake_->reset();
}

// Microphone supervision ---------------------------------------------------------------------

bool VoiceLoop::microphone_wanted() const {
  if (state_ == TurnState::Listening || mic_test_) return true;
  if (meeting_active_ || rest_ == RestState::Asleep || mode_ == server::VoiceMode::Push) return false;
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
  if (state_ == TurnState::Listening) host_.emit("voice-error", message(error));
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
    reopen_at_ = host_.now() + kReopenBackoff;
    show_mic_problem(std::string(kDisconnectedText));
    if (state_ == TurnState::Listening) drop_utterance_to_idle();
  }
  if (!mic_ && reopen_at_ && host_.now() >= *reopen_at_) ensure_microphone();
  end_replaced_turn();
  check_microphone(false);
}

void VoiceLoop::check_microphone(bool stalled) {
  if (!mic_ || state_ != TurnState::Idle) return;
  if (stalled) return reopen_microphone("no audio arriving");
  if (zero_chunks_ >= kSilenceReopenAt) return reopen_microphone("only silence");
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
  reset_wake();
  ensure_microphone();
}

void VoiceLoop::count_zero_chunk(const Frame& chunk) {
  if (all_zero(chunk)) {
    if (++zero_chunks_ == kCantHearAt) show_mic_problem(std::string(kCantHearText));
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
  if (++mic_test_count_ % 3 != 0) return;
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
