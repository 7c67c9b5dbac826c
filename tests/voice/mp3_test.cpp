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

const std::string kSpeech =
    "Here is the weather for today. It will be sunny in the morning with clouds later, and a light "
    "wind from the west.";

TEST(Mp3, DamageInsideRealSpeechIsSkippedAndTheRestPlays) {
  const std::string mp3 = testing::speech_mp3(kSpeech);
  ASSERT_GT(mp3.size(), 8000u) << "espeak-ng or lame failed";
  const auto clean = decode_mp3(bytes_of(mp3));
  ASSERT_TRUE(clean) << clean.error();
  // 400 bytes overwritten at a different place each time; some spots make a false frame
  // header in another format, others break a frame.
  for (std::uint32_t seed = 1; seed <= 12; ++seed) {
    std::string damaged = mp3;
    std::uint32_t x = seed * 2654435761U;
    const std::size_t at = 1000 + x % (mp3.size() - 2000);
    for (std::size_t i = 0; i < 400; ++i) {
      x = x * 1664525U + 1013904223U;
      damaged[at + i] = static_cast<char>(x >> 24);
    }
    const auto pcm = decode_mp3(bytes_of(damaged));
    ASSERT_TRUE(pcm) << "damage at " << at << ": " << pcm.error();
    EXPECT_EQ(pcm->format, clean->format) << at;
    EXPECT_GE(pcm->samples.size(), clean->samples.size() * 9 / 10) << at;
    EXPECT_LE(pcm->samples.size(), clean->samples.size() * 11 / 10) << at;
  }
}

TEST(Mp3, AnotherFormatLaterInTheStreamIsConvertedToTheFirst) {
  const std::string speech = testing::speech_mp3(kSpeech);  // lame keeps espeak-ng's 22,050 Hz
  ASSERT_FALSE(speech.empty()) << "espeak-ng or lame failed";
  const auto alone = decode_mp3(bytes_of(speech));
  ASSERT_TRUE(alone) << alone.error();
  ASSERT_EQ(alone->format, (platform::PcmFormat{22050, 1}));
  const std::size_t silence = 40 * testing::kMp3FrameSamples;  // at 44.1 kHz

  auto later = decode_mp3(bytes_of(speech + testing::silent_mp3(40)));
  ASSERT_TRUE(later) << later.error();
  EXPECT_EQ(later->format, (platform::PcmFormat{22050, 1}));
  EXPECT_NEAR(static_cast<double>(later->samples.size()),
              static_cast<double>(alone->samples.size() + silence / 2), 2.0);
  for (std::size_t i = alone->samples.size(); i < later->samples.size(); ++i)
    ASSERT_EQ(later->samples[i], 0);

  auto first = decode_mp3(bytes_of(testing::silent_mp3(40) + speech));
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->format, (platform::PcmFormat{44100, 1}));
  EXPECT_NEAR(static_cast<double>(first->samples.size()),
              static_cast<double>(silence + alone->samples.size() * 2), 4.0);
}

}  // namespace
}  // namespace kelvo::voice
