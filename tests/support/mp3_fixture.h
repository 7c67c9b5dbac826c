#pragma once
// MP3 data for playback tests: frames of silence built by hand (MPEG-1 Layer III, 128 kbit/s,
// 44.1 kHz, mono, no CRC; empty side information decodes to zeros), and real speech made by
// espeak-ng and encoded by lame.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace kelvo::testing {

inline constexpr std::size_t kMp3FrameSamples = 1152;

std::string silent_mp3(std::size_t frames);

// `text` spoken by espeak-ng, encoded by lame (mono, its own rate); made once per text and
// process. Empty when either program fails.
std::string speech_mp3(const std::string& text);

inline std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

}  // namespace kelvo::testing
