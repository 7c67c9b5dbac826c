#pragma once
// Playing one read-aloud or voice-preview job on the player. Blocking work: each call returns
// when its audio has played to its end or was stopped.
#include <cstdint>
#include <expected>
#include <span>
#include <memory>
#include <string>
#include <vector>

#include "voice/command_channel.h"

#include "voice/player.h"

namespace kelvo::shell {
struct App;
}

namespace kelvo::voice {

// Plays `audio` (MP3) while the player's generation is still `generation`; emits `read-aloud`
// "playing" when it starts. Success also when the job was superseded before it could start.
// Errors: "Couldn't decode audio: {}" and the output's own texts.
std::expected<void, std::string> play_read_aloud(Player& player, std::span<const std::uint8_t> audio,
                                                 std::uint64_t generation, shell::App& app);
// The same, emitting `voice-preview` "playing" instead.
std::expected<void, std::string> play_voice_preview(Player& player, std::span<const std::uint8_t> audio,
                                                    std::uint64_t generation, shell::App& app);

// Spoken news as a turn of its own, on a thread the voice thread starts: claims the player,
// plays `audio` and ends by sending `PlaybackDone` for `turn` with outcome 0.
void playback_thread_main(std::shared_ptr<CommandChannel> commands, std::vector<std::uint8_t> audio,
                          std::shared_ptr<Player> player, std::uint64_t turn);

}  // namespace kelvo::voice
