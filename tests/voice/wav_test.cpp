#include "voice/wav.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

#include "support/temp_dir.h"

namespace kelvo::voice {
namespace {

std::uint32_t u32_at(const std::vector<std::uint8_t>& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}
std::uint16_t u16_at(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}
std::string text_at(const std::vector<std::uint8_t>& b, std::size_t at) {
  return std::string(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at) + 4);
}

TEST(Wav, HeaderAndSizes) {
  struct Case {
    std::vector<std::int16_t> samples;
    std::uint32_t rate;
  };
  const Case cases[] = {
      {{}, 16000}, {{-2}, 16000}, {std::vector<std::int16_t>(16000, 7), 16000}, {{1, 2, 3}, 8000}};
  for (const auto& c : cases) {
    const auto wav = encode_wav(c.samples, c.rate);
    const std::uint32_t data = static_cast<std::uint32_t>(2 * c.samples.size());
    ASSERT_EQ(wav.size(), 44 + data);
    EXPECT_EQ(wav.capacity(), wav.size());  // reserved once at its final size
    EXPECT_EQ(text_at(wav, 0), "RIFF");
    EXPECT_EQ(u32_at(wav, 4), 36 + data);
    EXPECT_EQ(text_at(wav, 8), "WAVE");
    EXPECT_EQ(text_at(wav, 12), "fmt ");
    EXPECT_EQ(u32_at(wav, 16), 16u);
    EXPECT_EQ(u16_at(wav, 20), 1u);
    EXPECT_EQ(u16_at(wav, 22), 1u);
    EXPECT_EQ(u32_at(wav, 24), c.rate);
    EXPECT_EQ(u32_at(wav, 28), c.rate * 2);
    EXPECT_EQ(u16_at(wav, 32), 2u);
    EXPECT_EQ(u16_at(wav, 34), 16u);
    EXPECT_EQ(text_at(wav, 36), "data");
    EXPECT_EQ(u32_at(wav, 40), data);
    for (std::size_t i = 0; i < c.samples.size(); ++i)
      ASSERT_EQ(static_cast<std::int16_t>(u16_at(wav, 44 + 2 * i)), c.samples[i]);
  }
  const auto one = encode_wav(std::vector<std::int16_t>{-2}, 16000);
  EXPECT_EQ(one[44], 0xFE);
  EXPECT_EQ(one[45], 0xFF);
}

// sox reads the file back as the same samples at the same rate.
TEST(Wav, SoxReadsItBack) {
  testing::TempDir dir;
  std::vector<std::int16_t> samples;
  for (int i = 0; i < 4000; ++i)
    samples.push_back(static_cast<std::int16_t>((i * 37 % 65536) - 32768));
  const auto wav = encode_wav(samples, 16000);
  testing::write_file(dir / "in.wav", std::string(wav.begin(), wav.end()));
  const std::string in = (dir / "in.wav").string();
  const std::string command = "sox " + in + " -t raw -e signed-integer -b 16 -L " +
                              (dir / "out.raw").string() + " && soxi -r " + in + " > " +
                              (dir / "info.txt").string() + " && soxi -c " + in + " >> " +
                              (dir / "info.txt").string();
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::string raw = testing::read_file(dir / "out.raw");
  ASSERT_EQ(raw.size(), samples.size() * 2);
  EXPECT_EQ(0, std::memcmp(raw.data(), wav.data() + 44, raw.size()));
  EXPECT_EQ(testing::read_file(dir / "info.txt"), "16000\n1\n");
}

}  // namespace
}  // namespace kelvo::voice
