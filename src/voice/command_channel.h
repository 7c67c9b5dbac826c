#pragma once
// The voice thread's command channel: many senders, the voice thread the only receiver.
#include "base/channel.h"
#include "voice/voice_command.h"

namespace kelvo::voice {

using CommandChannel = base::Channel<VoiceCommand>;

}  // namespace kelvo::voice
