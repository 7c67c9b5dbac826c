#pragma once
// The handle of the voice side: its command channel, the player and the `available` flag.
#include <atomic>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "voice/command_channel.h"
#include "voice/player.h"
#include "voice/voice_mode.h"

namespace kelvo::shell {
struct App;
}

namespace kelvo::voice {

struct Voice {
  std::shared_ptr<CommandChannel> commands;
  std::shared_ptr<Player> player;
  // True only while the voice thread is idle, no meeting records, nothing is read aloud and
  // the rest state is not asleep.
  std::shared_ptr<std::atomic<bool>> available;
};

// Starts the thread `kelvo-voice`; the error "voice thread" when it cannot be started.
std::expected<Voice, std::string> start_voice_thread(shell::App& app, VoiceMode mode,
                                                     std::optional<std::string> input_device);

// Queues a command for the voice thread and returns at once.
void send_voice_command(const Voice& voice, VoiceCommand command);

}  // namespace kelvo::voice
