#pragma once
// MP3 decoding (libmpg123) to interleaved signed 16-bit PCM.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "platform/audio_output.h"

namespace kelvo::voice {

struct Pcm {
  platform::PcmFormat format;
  std::vector<std::int16_t> samples;  // interleaved
};

// The whole stream. What does not decode is skipped and the rest kept. The first stretch of a few
// frames or more sets the format; a shorter stretch in another format anywhere is damage and
// dropped, a longer one converted to it. The error, when nothing decodes, is the decoder's text,
// "Unrecognized format" for bytes without any MPEG audio.
std::expected<Pcm, std::string> decode_mp3(std::span<const std::uint8_t> bytes);

}  // namespace kelvo::voice
