#include "voice/wav.h"

#include <string_view>

namespace kelvo::voice {
namespace {

constexpr std::size_t kHeader = 44;

// Writes into a buffer made at its final size (appending piecemeal makes GCC 12 at -O3 warn
// falsely of an overflow).
class Writer {
 public:
  explicit Writer(std::vector<std::uint8_t>& out) : out_(out) {}
  void text(std::string_view t) {
    for (char c : t) out_[at_++] = static_cast<std::uint8_t>(c);
  }
  void u16(std::uint16_t v) { little_endian(v, 2); }
  void u32(std::uint32_t v) { little_endian(v, 4); }

 private:
  void little_endian(std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out_[at_++] = static_cast<std::uint8_t>((v >> (8 * i)) & 0xFF);
  }
  std::vector<std::uint8_t>& out_;
  std::size_t at_ = 0;
};

}  // namespace

std::vector<std::uint8_t> encode_wav(std::span<const std::int16_t> samples, std::uint32_t rate) {
  std::vector<std::uint8_t> out(kHeader + 2 * samples.size());
  const auto data = static_cast<std::uint32_t>(2 * samples.size());
  Writer w(out);
  w.text("RIFF");
  w.u32(36 + data);
  w.text("WAVE");
  w.text("fmt ");
  w.u32(16);
  w.u16(1);  // integer PCM
  w.u16(1);  // mono
  w.u32(rate);
  w.u32(rate * 2);  // byte rate
  w.u16(2);         // block align
  w.u16(16);        // bits per sample
  w.text("data");
  w.u32(data);
  for (std::int16_t s : samples) w.u16(static_cast<std::uint16_t>(s));
  return out;
}

}  // namespace kelvo::voice
