// The voice files' ZIP reading: any bytes open or fail cleanly, every entry name either passes
// the name rule as a relative path without ".." or is refused, and entries read or fail.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "voice/voice_archive.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto archive = kelvo::voice::ZipReader::open(std::span(data, size));
  if (!archive) return 0;
  for (std::uint64_t i = 0; i < archive->count() && i < 64; ++i) {
    if (const auto parts = kelvo::voice::enclosed_parts(archive->name(i)))
      for (const auto& part : *parts)
        if (part.empty() || part == "." || part == ".." ||
            part.find_first_of("/\\") != std::string::npos || part.find('\0') != std::string::npos)
          std::abort();
    (void)archive->read(i);
  }
  return 0;
}
