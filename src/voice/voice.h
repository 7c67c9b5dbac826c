#pragma once
// The voice thread: starting it, and sending it commands through the application's handle of
// it (app::Voice).
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "app/voice_handle.h"
#include "server/voice_mode.h"
#include "voice/command_channel.h"
#include "voice/player.h"

namespace kelvo::voice {

class LoopHost;

// Starts the thread `kelvo-voice` running the voice loop on the real microphone, voice turns,
// spoken news and the earcon; the error "voice thread: {}" when it cannot be started.
std::expected<app::Voice, std::string> start_voice_thread(app::App& app, server::VoiceMode mode,
                                                          std::optional<std::string> input_device);

// What the voice loop does to the application through `link` (the voice thread's own; tests
// drive a loop with it).
std::unique_ptr<LoopHost> make_app_loop_host(std::shared_ptr<app::AppLink> link);

// Queues a command for the voice thread and returns at once.
void send_voice_command(const app::Voice& voice, VoiceCommand command);

}  // namespace kelvo::voice
