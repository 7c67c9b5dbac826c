// Turns and replies: the voice turn an utterance starts, spoken news, the reports that end them,
// and the ways back to idle.
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/log.h"
#include "voice/playback.h"
#include "voice/voice_loop.h"

namespace kelvo::voice {

void VoiceLoop::handle(command::PlaybackDone c) {
  if (!current_->is(c.turn) || state_ != TurnState::Busy) return;
  if (auto id = std::exchange(turn_request_, std::nullopt)) (void)host_.finish_request(*id);
  become_idle();
  apply_outcome(c.outcome);
  if (mode_ == server::VoiceMode::Handsfree && c.outcome == TurnEnd::GoOn &&
      rest_ == RestState::Awake && !meeting_active_ && !reading_aloud_)
    begin_listening({.follow_up = true});
  else
    go_idle();
}

void VoiceLoop::handle(command::TurnOutcome c) {
  if (!current_->is(c.turn) || state_ != TurnState::Busy) return;
  apply_outcome(c.outcome);
  ensure_microphone();
}

void VoiceLoop::handle(command::SpeakAudio c) {
  if (state_ != TurnState::Idle || meeting_active_ || reading_aloud_ || rest_ == RestState::Asleep)
    return;
  state_ = TurnState::Busy;
  const std::uint64_t turn = current_->begin_speaking();
  begin_stretch();
  listen_state("speaking");
  host_.show_overlay();
  ensure_microphone();
  if (auto started = host_.start_news(commands_, std::move(c.audio), player_, turn); !started) {
    // The news is not spoken; the user learns so, and the loop goes on as after it.
    log::warn(log::kVoice, "voice: spoken news not played: {}", started.error());
    host_.emit("voice-error",
               {{"message", fmt::format("{} ({})", kNewsNotPlayedText, started.error())}});
    go_idle();
  }
}

void VoiceLoop::handle(command::StopSpeaking c) {
  if (state_ == TurnState::Busy && stops_now(c.stretch)) cancel_turn();
}

void VoiceLoop::start_voice_turn() {
  std::vector<std::int16_t> samples = std::exchange(utterance_, {});
  forget_heard();
  state_ = TurnState::Busy;
  ensure_microphone();
  listen_state("thinking");
  std::string id = host_.new_request_id();
  if (auto replaced = host_.begin_request(id)) host_.cancel_request_in_background(*replaced);
  turn_request_ = id;
  host_.emit("voice-turn-started", {{"request_id", id}});
  const std::uint64_t turn = current_->begin_thinking();
  const std::uint64_t generation = claim_player(*player_);
  host_.start_turn(VoiceTurn{commands_, std::move(samples), std::move(id), current_, turn, player_,
                             generation, stretch_->load()});
}

// A turn that is still thinking while another request (a chat, a confirmation, a regenerated
// reply) took its place will never report: its reply is not published for a request that is no
// longer active. Whoever replaced the request has dealt with it on the server; the loop only
// voids the turn's reports and returns to idle. A reply published just before the request was
// replaced plays on: the check and the publication exclude each other.
void VoiceLoop::end_replaced_turn() {
  if (state_ != TurnState::Busy || !turn_request_) return;
  if (!host_.turn_replaced(*turn_request_, *current_)) return;
  current_->give_up();
  turn_request_.reset();
  go_idle();
}

void VoiceLoop::cancel_turn() {
  current_->give_up();  // first: no report of the turn changes anything from here on
  if (auto id = std::exchange(turn_request_, std::nullopt)) {
    (void)host_.finish_request(*id);
    host_.cancel_request_in_background(*id);
  }
  stop_playback(*player_);
  forget_heard();
  become_idle();
  listen_state("idle");
  host_.hide_overlay();
  ensure_microphone();
}

void VoiceLoop::go_idle() {
  forget_heard();
  chunks_->clear();
  utterance_.clear();
  become_idle();
  listen_state("idle");
  host_.hide_overlay();
  ensure_microphone();
}

void VoiceLoop::drop_utterance_to_idle() {
  utterance_.clear();
  forget_heard();
  become_idle();
  listen_state("idle");
  host_.hide_overlay();
}

void VoiceLoop::change_rest(RestState rest) {
  if (rest == rest_) return;
  rest_ = rest;
  forget_heard();
  host_.set_rest_state(rest);
}

void VoiceLoop::apply_outcome(TurnEnd outcome) {
  if (outcome == TurnEnd::Sleep)
    change_rest(RestState::Asleep);
  else if (outcome == TurnEnd::EndConversation && mode_ == server::VoiceMode::Handsfree)
    change_rest(RestState::Standby);
}

}  // namespace kelvo::voice
