#pragma once
// MP3 data for playback tests: frames of silence built by hand (Layer III, mono, no CRC; empty
// side information decodes to zeros), and real speech made by espeak-ng and encoded by lame.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "support/base64.h"  // voice replies carry their audio in Base64

namespace kelvo::testing {

inline constexpr std::size_t kMp3FrameSamples = 1152;
inline constexpr std::size_t kMp3LowRateFrameSamples = 576;

// MPEG-1 frames at 128 kbit/s and 44.1 kHz, kMp3FrameSamples each.
std::string silent_mp3(std::size_t frames);
// MPEG-2.5 frames at 32 kbit/s and 8 kHz, kMp3LowRateFrameSamples each.
std::string silent_mp3_8khz(std::size_t frames);

// `text` spoken by espeak-ng, encoded by lame (mono, its own rate); made once per text and
// process. Empty when either program fails.
std::string speech_mp3(const std::string& text);

inline std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

}  // namespace kelvo::testing
