#pragma once
// The listening earcon: two short sine tones, 660 Hz for 90 ms then 990 Hz for 120 ms, at 0.15
// of full scale, played on the chosen output device on a thread of its own. It is never the
// player's current sink: stopping or pausing playback does not touch it.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/runtime.h"
#include "platform/audio_output.h"
#include "voice/player.h"

namespace kelvo::voice {

inline constexpr unsigned kEarconRate = 48000;

// One tone of the earcon: `count` samples of 0.15 × sin(2πn/p), p = 48000 / `frequency`.
std::vector<float> earcon_tone(float frequency, std::size_t count);

// Starts the earcon on a thread of its own of `runtime` and returns at once; without a thread,
// listening goes on without its earcon.
void play_earcon(Player& player, app::Runtime& runtime);
// The earcon's thread: opens the device (or the default output), plays both tones and waits
// until they have played. Without an output nothing plays and nothing is reported.
void earcon_thread_main(std::shared_ptr<platform::AudioOutput> output,
                        std::optional<std::string> device);

}  // namespace kelvo::voice
