#pragma once
// Spoken audio from the agent server (MP3) played on the player: read-aloud, voice previews,
// voice replies and spoken news. Blocking work: each call returns when its sound has ended,
// was stopped, or was made void by a newer claim on the player.
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "voice/command_channel.h"
#include "voice/player.h"

namespace kelvo::app {
struct App;
}

namespace kelvo::voice {

// Plays `audio` (MP3) while the player's generation is still `generation`. Success also when
// the playback was stopped or overtaken. Errors: "Couldn't decode audio: {}", the texts of
// open_output_sink and the output library's text when no sink can be made.
// Read-aloud announces its start with `read-aloud` "playing".
std::expected<void, std::string> play_read_aloud(Player& player,
                                                 std::span<const std::uint8_t> audio,
                                                 std::uint64_t generation, app::App& app);
// The same, announcing `voice-preview` "playing".
std::expected<void, std::string> play_voice_preview(Player& player,
                                                    std::span<const std::uint8_t> audio,
                                                    std::uint64_t generation, app::App& app);
// The same without an announcement (voice replies, spoken news).
std::expected<void, std::string> play_voice_reply(Player& player,
                                                  std::span<const std::uint8_t> audio,
                                                  std::uint64_t generation);

// What the user is told, with the system's text, when spoken news cannot start.
inline constexpr std::string_view kNewsNotPlayedText = "Kelvo couldn't read the news aloud.";

// Ends a turn on every way out of the work that plays it, an exception included: sends
// `PlaybackDone` for the turn with the outcome set last, unless the turn was let go.
class TurnEnding {
 public:
  TurnEnding(std::shared_ptr<CommandChannel> commands, std::uint64_t turn, TurnEnd outcome)
      : commands_(std::move(commands)), turn_(turn), outcome_(outcome) {}
  TurnEnding(const TurnEnding&) = delete;
  TurnEnding& operator=(const TurnEnding&) = delete;
  ~TurnEnding();
  void set(TurnEnd outcome) { outcome_ = outcome; }
  // The voice thread has moved on from the turn: nothing is sent.
  void let_go() { commands_.reset(); }

 private:
  std::shared_ptr<CommandChannel> commands_;
  std::uint64_t turn_;
  TurnEnd outcome_;
};

// Spoken news as a turn of its own, on a thread the voice thread starts: claims the player,
// plays `audio` and ends by sending `PlaybackDone` for `turn` with `TurnEnd::GoOn`.
void playback_thread_main(std::shared_ptr<CommandChannel> commands, std::vector<std::uint8_t> audio,
                          std::shared_ptr<Player> player, std::uint64_t turn);

}  // namespace kelvo::voice
