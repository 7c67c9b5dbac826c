#pragma once
// Recorded speech for the speech-detection tests: the raw 16 kHz mono 16-bit samples that the
// build makes with espeak-ng and sox, and that speech laid over a quiet room.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace kelvo::testing {

// The samples of a raw fixture file; empty when it is missing.
inline std::vector<std::int16_t> read_speech(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
  std::vector<std::int16_t> samples(bytes.size() / 2);
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<std::int16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                           (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  return samples;
}

// `before` samples of room noise, the speech over the same noise, then `after` samples more.
inline std::vector<std::int16_t> in_quiet_room(const std::vector<std::int16_t>& speech,
                                               std::size_t before, std::size_t after) {
  std::vector<std::int16_t> audio(before);
  audio.insert(audio.end(), speech.begin(), speech.end());
  audio.resize(audio.size() + after);
  std::uint32_t seed = 12345;
  for (auto& s : audio) {
    seed = seed * 1664525U + 1013904223U;
    s = static_cast<std::int16_t>(
        std::clamp(int{s} + static_cast<int>(seed >> 25) - 64, -32768, 32767));
  }
  return audio;
}

// Where the first word begins: the first sample of the speech louder than 500.
inline std::size_t first_word_at(const std::vector<std::int16_t>& speech) {
  for (std::size_t i = 0; i < speech.size(); ++i)
    if (std::abs(int{speech[i]}) > 500) return i;
  return speech.size();
}

}  // namespace kelvo::testing
