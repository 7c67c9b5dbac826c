#pragma once
// The voice thread's command channel: many senders, the voice thread the only receiver.
#include "base/channel.h"
#include "voice/voice_command.h"

namespace kelvo::voice {

// A class, not an alias, so that the application handle can declare it.
class CommandChannel : public base::Channel<VoiceCommand> {};

}  // namespace kelvo::voice
