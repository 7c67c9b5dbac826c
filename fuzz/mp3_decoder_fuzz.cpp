// The MP3 decoder of spoken replies on any bytes: it either fails with a text or gives whole
// frames of one or two channels at a rate it names.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "voice/mp3.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto pcm = kelvo::voice::decode_mp3(std::span<const std::uint8_t>(data, size));
  if (!pcm) {
    if (pcm.error().empty()) std::abort();
    return 0;
  }
  const unsigned channels = pcm->format.channels;
  if (pcm->format.rate == 0 || (channels != 1 && channels != 2) || pcm->samples.empty() ||
      pcm->samples.size() % channels != 0)
    std::abort();
  return 0;
}
