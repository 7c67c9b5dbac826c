#pragma once
// MP3 data for playback tests: frames of silence built by hand (MPEG-1 Layer III, 128 kbit/s,
// 44.1 kHz, mono, no CRC; empty side information decodes to zeros).
#include <cstddef>
#include <string>

namespace kelvo::testing {

inline constexpr std::size_t kMp3FrameSamples = 1152;

std::string silent_mp3(std::size_t frames);

}  // namespace kelvo::testing
