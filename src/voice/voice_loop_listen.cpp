// Listening and onset: what each chunk means in each state, the wake phrase and the start of
// speech that begin listening, the utterance until it ends, and the commands that start and
// stop listening.
#include <algorithm>
#include <span>
#include <utility>

#include <nlohmann/json.hpp>

#include "voice/voice_loop.h"

namespace kelvo::voice {
namespace {

using namespace std::chrono_literals;

// The earcon's chunks go into the utterance without being judged: it would be heard as speech.
constexpr std::chrono::milliseconds kEarconSpan{320};
static_assert(frames_in(kEarconSpan) == 10);
// The room an utterance is made with at once; a longer one grows it.
constexpr std::chrono::milliseconds kUtteranceRoom = 8s;

}  // namespace

void VoiceLoop::handle(command::StartListening) {
  host_.cancel_active_request();
  change_rest(RestState::Awake);
  begin_listening({.earcon = true});
}

void VoiceLoop::handle(command::CancelListening c) {
  if (stops_now(c.stretch)) end_listening();
}

void VoiceLoop::handle(command::SetWakeDetector c) {
  wake_ = std::move(c.detector);
  ensure_microphone();
}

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
  if (reading_aloud_ || meeting_active_ || rest_ == RestState::Asleep ||
      mode_ == server::VoiceMode::Push)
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
  ListenStart start = heard(wake_hit);
  start.earcon = wake_hit;
  change_rest(RestState::Awake);
  begin_listening(std::move(start));
}

// What led to the hit: for an onset the stretch of speech it ended and the pre-roll's lead before
// it, for the wake phrase as much as an onset window and that lead, all of it heard since
// listening last started or ended. The wake detector's own audio of the phrase, when it kept
// some, replaces it, and is judged only when more words followed the phrase.
ListenStart VoiceLoop::heard(bool wake_hit) {
  const std::size_t chunks =
      (wake_hit ? std::size_t{kOnsetChunks} : std::size_t{onset_.speech_chunks}) + PreRoll::kLead;
  ListenStart start{.samples = preroll_.take(chunks), .feed_preroll = true};
  if (wake_hit) {
    start.feed_preroll = false;
    if (auto kept = wake_->take()) {
      start.samples = std::move(kept->samples);
      start.feed_preroll = kept->more_words;
    }
  }
  return start;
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
      if (!follow_up)
        host_.emit("voice-error", {{"message", "I didn't hear anything, try again."}});
      break;
    }
  }
}

void VoiceLoop::busy_chunk(const Frame& chunk) {
  if (reading_aloud_ || meeting_active_) return;
  if (current_->speaking()) {
    // No interruption while reply audio plays.
    forget_heard();
    return;
  }
  push_preroll(preroll_, chunk);
  bool wake_hit = false;
  bool onset_hit = false;
  if (wake_ && rest_ != RestState::Asleep &&
      (mode_ == server::VoiceMode::Wake ||
       (mode_ == server::VoiceMode::Handsfree && rest_ != RestState::Awake)))
    wake_hit = wake_->feed(chunk);
  if (mode_ == server::VoiceMode::Handsfree && !current_->speaking())
    onset_hit = detect_onset(onset_, chunk);
  if (!wake_hit && !onset_hit) return;
  // Barge-in: the user speaks again while the turn thinks; the rest state stays.
  begin_listening(heard(wake_hit));
}

void VoiceLoop::begin_listening(ListenStart start) {
  host_.cancel_active_request();
  if (state_ == TurnState::Busy) cancel_turn();
  if (state_ != TurnState::Idle) return;  // listening already: the utterance goes on
  forget_heard();
  stop_playback(*player_);
  reopen_at_.reset();
  end_detector_ = UtteranceEndDetector{};
  end_detector_.no_speech_limit_ms = start.follow_up ? kFollowUpNoSpeechLimitMs : kNoSpeechLimitMs;
  utterance_.clear();
  utterance_.reserve(samples_in(kUtteranceRoom));
  const Frame& samples = start.samples;
  for (std::size_t at = 0; at < samples.size(); at += kFrameLen) {
    const std::span<const std::int16_t> piece(samples.data() + at,
                                              std::min(kFrameLen, samples.size() - at));
    utterance_.insert(utterance_.end(), piece.begin(), piece.end());
    if (start.feed_preroll) (void)detect_utterance_end(end_detector_, piece);
  }
  state_ = TurnState::Listening;
  begin_stretch();
  follow_up_ = start.follow_up;
  if (start.earcon) {
    skip_chunks_ = frames_in(kEarconSpan);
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
    become_idle();
    listen_state("idle");
    host_.hide_overlay();
    ensure_microphone();
  } else if (state_ == TurnState::Busy) {
    cancel_turn();
  }
}

void VoiceLoop::forget_heard() {
  preroll_.clear();
  onset_ = OnsetDetector{};
  if (wake_) wake_->reset();
}

}  // namespace kelvo::voice
