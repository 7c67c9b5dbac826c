#pragma once
// One voice turn: the finished utterance goes to the agent server as a WAV file, the reply is
// shown to the pages and played, and the voice thread learns how the turn ended.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <string>
#include <vector>

#include "server/records/chat.h"
#include "server/requests/registry.h"
#include "voice/command_channel.h"
#include "voice/player.h"

namespace kelvo::app {
struct App;
}

namespace kelvo::voice {

inline constexpr std::string_view kReplyNotPlayedText = "Kelvo couldn't play the reply aloud.";

struct VoiceTurn {
  std::shared_ptr<CommandChannel> commands;  // for `TurnOutcome` and `PlaybackDone`
  std::vector<std::int16_t> samples;         // the utterance, 16 kHz mono
  std::string request_id;                    // already the active request
  std::shared_ptr<std::atomic<std::uint64_t>> turn_counter;
  std::uint64_t turn = 0;  // the value of `turn_counter` that belongs to this turn
  std::shared_ptr<std::atomic<bool>> speaking;
  std::shared_ptr<Player> player;
  std::uint64_t generation = 0;  // the playback generation claimed for this turn
  std::uint64_t stretch = 0;     // the voice loop's stretch the turn belongs to
};

// Runs the turn to its end on the calling thread (a task of the runtime); reports only while
// the turn and its request are current.
void voice_turn_task(app::App& app, VoiceTurn turn);

// Publishes a reply (its audio taken out) only while `request_id` is the active request, with
// the registry locked throughout: stores its conversation id, emits `voice-result`, sets
// `speaking` and shows the reply as being spoken. False when the request was no longer current.
bool publish_voice_result(server::RequestSlot& requests, const std::string& request_id,
                          const server::VoiceTurn& reply, app::App& app,
                          std::atomic<bool>& speaking, std::uint64_t stretch);

}  // namespace kelvo::voice
