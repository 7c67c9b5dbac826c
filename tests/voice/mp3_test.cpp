#include "voice/mp3.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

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
  for (const std::string& bad :
       {std::string(), std::string("not audio at all"), std::string(4096, 'x')}) {
    auto pcm = decode_mp3(bytes_of(bad));
    ASSERT_FALSE(pcm) << bad.size();
    EXPECT_FALSE(pcm.error().empty());
  }
}

const std::string kSpeech =
    "Here is the weather for today. It will be sunny in the morning with clouds later, and a light "
    "wind from the west.";

// `mp3` with 400 bytes from `at` on overwritten by the noise of `seed`.
std::string damaged(std::string mp3, std::size_t at, std::uint32_t seed) {
  std::uint32_t x = seed * 2654435761U;
  for (std::size_t i = 0; i < 400; ++i) {
    x = x * 1664525U + 1013904223U;
    mp3[at + i] = static_cast<char>(x >> 24);
  }
  return mp3;
}

TEST(Mp3, DamageInRealSpeechIsSkippedAndTheRestPlays) {
  const std::string mp3 = testing::speech_mp3(kSpeech);
  ASSERT_GT(mp3.size(), 8000u) << "espeak-ng or lame failed";
  const auto clean = decode_mp3(bytes_of(mp3));
  ASSERT_TRUE(clean) << clean.error();
  ASSERT_EQ(clean->format, (platform::PcmFormat{22050, 1}));
  struct Case {
    std::string name;
    std::string bytes;
  };
  std::vector<Case> cases;
  // Noise at a different place each time; some spots make a false frame header in another
  // format, others break a frame.
  for (std::uint32_t seed = 1; seed <= 12; ++seed) {
    const std::size_t at = 1000 + (seed * 2654435761U) % (mp3.size() - 2000);
    cases.push_back({"noise at " + std::to_string(at), damaged(mp3, at, seed)});
  }
  // At the start, where the first format found is not yet known to be the reply's.
  for (std::uint32_t seed = 1; seed <= 6; ++seed)
    cases.push_back({"noise at the start, seed " + std::to_string(seed), damaged(mp3, 0, seed)});
  const std::string low_rate = testing::silent_mp3_8khz(2);  // 0.14 s at 8 kHz
  cases.push_back(
      {"8 kHz frames in place of the first bytes", low_rate + mp3.substr(low_rate.size())});
  cases.push_back({"8 kHz frames before the reply", low_rate + mp3});
  for (const Case& c : cases) {
    const auto pcm = decode_mp3(bytes_of(c.bytes));
    ASSERT_TRUE(pcm) << c.name << ": " << pcm.error();
    EXPECT_EQ(pcm->format, clean->format) << c.name;
    EXPECT_GE(pcm->samples.size(), clean->samples.size() * 9 / 10) << c.name;
    EXPECT_LE(pcm->samples.size(), clean->samples.size() * 11 / 10) << c.name;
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
