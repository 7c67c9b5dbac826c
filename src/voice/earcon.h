#pragma once
// The listening earcon: two short sine tones on the chosen output device.

#include "voice/player.h"

namespace kelvo::voice {

// Starts the earcon on a thread of its own and returns at once.
void play_earcon(Player& player);

}  // namespace kelvo::voice
