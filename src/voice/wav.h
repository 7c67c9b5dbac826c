#pragma once
// WAV encoding in memory: a canonical 44-byte-header RIFF/WAVE file of 16-bit mono PCM.
#include <cstdint>
#include <span>
#include <vector>

namespace kelvo::voice {

// The file: the header (all numbers little-endian) followed by the samples; its length is
// exactly 44 + 2 × the number of samples. `rate` is written as given (never 0).
std::vector<std::uint8_t> encode_wav(std::span<const std::int16_t> samples, std::uint32_t rate);

}  // namespace kelvo::voice
