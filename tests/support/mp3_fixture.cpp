#include "support/mp3_fixture.h"

namespace kelvo::testing {

std::string silent_mp3(std::size_t frames) {
  constexpr std::size_t kFrameBytes = 144 * 128000 / 44100;  // 417, no padding
  std::string frame(kFrameBytes, '\0');
  frame[0] = '\xFF';
  frame[1] = '\xFB';  // MPEG-1, Layer III, no CRC
  frame[2] = '\x90';  // 128 kbit/s, 44.1 kHz
  frame[3] = '\xC0';  // mono
  std::string data;
  for (std::size_t i = 0; i < frames; ++i) data += frame;
  return data;
}

}  // namespace kelvo::testing
