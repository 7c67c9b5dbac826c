#include "voice/wav.h"

#include <string_view>

namespace kelvo::voice {
namespace {

constexpr std::size_t kHeader = 44;

void put_text(std::vector<std::uint8_t>& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

void put_u16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v & 0xFF));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>((v >> shift) & 0xFF));
}

void set_u32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>((v >> (8 * i)) & 0xFF);
}

}  // namespace

std::vector<std::uint8_t> encode_wav(std::span<const std::int16_t> samples, std::uint32_t rate) {
  std::vector<std::uint8_t> out;
  out.reserve(kHeader + 2 * samples.size());
  put_text(out, "RIFF");
  put_u32(out, 0);  // the RIFF size, written at the end
  put_text(out, "WAVE");
  put_text(out, "fmt ");
  put_u32(out, 16);
  put_u16(out, 1);  // integer PCM
  put_u16(out, 1);  // mono
  put_u32(out, rate);
  put_u32(out, rate * 2);  // byte rate
  put_u16(out, 2);          // block align
  put_u16(out, 16);         // bits per sample
  put_text(out, "data");
  put_u32(out, 0);  // the data size, written at the end
  std::uint32_t data = 0;
  for (std::int16_t s : samples) {
    put_u16(out, static_cast<std::uint16_t>(s));
    data += 2;
  }
  set_u32(out, 4, 36 + data);
  set_u32(out, 40, data);
  return out;
}

}  // namespace kelvo::voice
