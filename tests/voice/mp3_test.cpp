#include "voice/mp3.h"

#include <gtest/gtest.h>

#include "support/mp3_fixture.h"

namespace kelvo::voice {
namespace {

std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(Mp3, DecodesFramesToSixteenBitPcm) {
  const std::string mp3 = testing::silent_mp3(20);
  auto pcm = decode_mp3(bytes_of(mp3));
  ASSERT_TRUE(pcm) << pcm.error();
  EXPECT_EQ(pcm->format, (platform::PcmFormat{44100, 1}));
  EXPECT_EQ(pcm->samples.size(), 20 * testing::kMp3FrameSamples);
  for (auto s : pcm->samples) ASSERT_EQ(s, 0);
}

TEST(Mp3, DataWithoutAudioIsAnError) {
  for (const std::string& bad : {std::string(), std::string("not audio at all"), std::string(4096, 'x')}) {
    auto pcm = decode_mp3(bytes_of(bad));
    ASSERT_FALSE(pcm) << bad.size();
    EXPECT_FALSE(pcm.error().empty());
  }
}

}  // namespace
}  // namespace kelvo::voice
