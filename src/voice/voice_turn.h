#pragma once
// One voice turn: the finished utterance goes to the agent server as a WAV file, the reply is
// shown to the pages and played, and the voice thread learns how the turn ended.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/records/chat.h"
#include "server/requests/registry.h"
#include "voice/command_channel.h"
#include "voice/current_turn.h"
#include "voice/player.h"

namespace kelvo::app {
struct App;
}

namespace kelvo::voice {

struct VoiceTurn {
  std::shared_ptr<CommandChannel> commands;  // for `TurnOutcome` and `PlaybackDone`
  std::vector<std::int16_t> samples;         // the utterance, 16 kHz mono
  std::string request_id;                    // already the active request
  std::shared_ptr<CurrentTurn> current;      // the voice loop's
  std::uint64_t turn = 0;                    // this turn's number
  std::shared_ptr<Player> player;
  std::uint64_t generation = 0;  // the playback generation claimed for this turn
  std::uint64_t stretch = 0;     // the voice loop's stretch the turn belongs to
};

// Runs the turn to its end on the calling thread (a task of the runtime); reports only while
// the turn and its request are current.
void voice_turn_task(app::App& app, VoiceTurn turn);

// Publishes a reply (its audio taken out) only while the turn's request is the active request,
// with the registry locked throughout: stores its conversation id, emits `voice-result`, marks
// the turn's reply out and shows the reply as being spoken. False when the request was no
// longer current.
bool publish_voice_result(server::RequestSlot& requests, const VoiceTurn& turn,
                          const server::VoiceTurn& reply, app::App& app);

}  // namespace kelvo::voice
