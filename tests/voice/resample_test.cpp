#include "voice/resample.h"

#include <bit>
#include <cmath>
#include <limits>
#include <numeric>
#include <random>
#include <variant>

#include <gtest/gtest.h>

namespace kelvo::voice {
namespace {

using Samples =
    std::variant<std::vector<float>, std::vector<std::int32_t>, std::vector<std::int16_t>>;

// A device buffer through all three steps at 16 kHz mono, so each sample comes out on its own.
std::vector<std::int16_t> at_16k(const Samples& samples) {
  std::vector<float> scratch;
  std::visit([&](const auto& v) { samples_to_f32(scratch, std::span(v)); }, samples);
  Resampler resampler(1, 1.0);
  return resample_chunk(resampler, scratch);
}

TEST(SamplesToI16, EachFormatScaledRoundedAndClamped) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<std::pair<Samples, std::vector<std::int16_t>>> cases = {
      {std::vector<float>{1.5f, -1.5f, nan, 0.5f, -0.5f, inf, -inf, 0.0f},
       {32767, -32767, 0, 16384, -16384, 32767, -32767, 0}},
      {std::vector<std::int32_t>{2147483647, -2147483647 - 1, 0, 1 << 30},
       {32767, -32767, 0, 16384}},
      {std::vector<std::int16_t>{32767, -32768, 16384, 1, -1, 0}, {32766, -32767, 16384, 1, -1, 0}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(at_16k(cases[i].first), cases[i].second) << "case " << i;
}

TEST(SamplesToF32, AppendsUnclamped) {
  std::vector<float> out{9.0f};
  samples_to_f32(out, std::span<const float>(std::vector<float>{1.5f, -2.0f}));
  samples_to_f32(out, std::span<const std::int16_t>(std::vector<std::int16_t>{-32768}));
  samples_to_f32(out, std::span<const std::int32_t>(std::vector<std::int32_t>{-2147483647 - 1}));
  EXPECT_EQ(out, (std::vector<float>{9.0f, 1.5f, -2.0f, -1.0f, -1.0f}));
}

TEST(ResampleChunk, LouderChannelAtFortyEightKilohertz) {
  // 1536 stereo frames; the second channel is louder and counts 0, 1, 2, ... in steps of 3/32767.
  std::vector<float> input;
  for (int i = 0; i < 1536; ++i) {
    input.push_back(0.001f);
    input.push_back(static_cast<float>(3 * i) / 32767.0f);
  }
  Resampler resampler(2, 48000 / 16000.0);
  std::vector<std::int16_t> out = resample_chunk(resampler, input);
  ASSERT_EQ(out.size(), 512u);
  for (std::size_t k = 0; k < out.size(); ++k)
    ASSERT_EQ(out[k], 9 * static_cast<int>(k) + 3) << k;  // mean of 3k, 3k+1, 3k+2 times 3
  EXPECT_TRUE(resampler.pending.empty());
}

TEST(ResampleChunk, ChannelChoice) {
  struct Case {
    const char* what;
    std::vector<float> input;
    std::vector<float> pending;
  };
  const std::vector<Case> cases = {
      {"equal energies: the later channel", {0.5f, -0.5f, -0.25f, 0.25f}, {-0.5f, 0.25f}},
      {"silence: the last channel", {0.0f, -0.0f, 0.0f, -0.0f}, {-0.0f, -0.0f}},
      {"a short last frame adds to the first channel", {0.1f, 0.2f, 0.9f}, {0.1f, 0.9f}},
      {"a short last frame that misses the chosen channel", {0.1f, 0.5f, 0.2f}, {0.5f}},
      {"a NaN energy counts as the largest", {std::nanf(""), 1.0f}, {std::nanf("")}},
  };
  for (const auto& c : cases) {
    // With a huge ratio nothing is consumed from a short buffer: the chosen channel stays in
    // `pending`.
    Resampler resampler(2, 1e9);
    (void)resample_chunk(resampler, c.input);
    ASSERT_EQ(resampler.pending.size(), c.pending.size()) << c.what;
    for (std::size_t i = 0; i < c.pending.size();
         ++i)  // bit for bit: the sign of a zero tells the channel
      EXPECT_EQ(std::bit_cast<std::uint32_t>(resampler.pending[i]),
                std::bit_cast<std::uint32_t>(c.pending[i]))
          << c.what;
  }
  // The choice is made for each buffer afresh.
  Resampler resampler(2, 1.0);
  EXPECT_EQ(resample_chunk(resampler, std::vector<float>{0.5f, 0.0f}),
            std::vector<std::int16_t>{16384});
  EXPECT_EQ(resample_chunk(resampler, std::vector<float>{0.0f, -0.5f}),
            std::vector<std::int16_t>{-16384});
}

TEST(ResampleChunk, WindowsAtFortyFourPointOneKilohertz) {
  // Sample i is 2i/32767, so a window [a, b) comes out as a + b - 1.
  std::vector<float> input;
  for (int i = 0; i < 441; ++i) input.push_back(static_cast<float>(2 * i) / 32767.0f);
  Resampler resampler(1, 44100 / 16000.0);
  EXPECT_DOUBLE_EQ(resampler.ratio, 2.75625);
  std::vector<std::int16_t> out = resample_chunk(resampler, input);
  ASSERT_EQ(out.size(), 160u);
  // Windows [0,2) [2,5) [5,8) [8,11) [11,13): 2, 3, 3, 3 and 2 samples.
  EXPECT_EQ(std::vector<std::int16_t>(out.begin(), out.begin() + 5),
            (std::vector<std::int16_t>{1, 6, 12, 18, 23}));
}

TEST(ResampleChunk, FirstBuffersAtEachRate) {
  struct Case {
    unsigned rate;
    std::size_t buffer;
    std::vector<std::size_t> outputs;  // per buffer
  };
  const std::vector<Case> cases = {
      {48000, 480, {160, 160, 160}}, {44100, 441, {160, 160, 160}}, {96000, 960, {160, 160, 160}},
      {16000, 480, {480, 480, 480}}, {8000, 256, {511, 512, 512}},  {48000, 1000, {333, 333, 334}},
  };
  for (const auto& c : cases) {
    Resampler resampler(1, c.rate / 16000.0);
    std::vector<float> input(c.buffer, 0.25f);
    for (std::size_t i = 0; i < c.outputs.size(); ++i) {
      std::vector<std::int16_t> out = resample_chunk(resampler, input);
      EXPECT_EQ(out.size(), c.outputs[i]) << c.rate << " buffer " << i;
      EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](std::int16_t s) { return s == 8192; }))
          << c.rate;
    }
  }
}

TEST(ResampleChunk, EightKilohertzUsesEverySampleTwice) {
  Resampler resampler(1, 0.5);
  std::vector<float> input;
  for (int i = 0; i < 256; ++i) input.push_back(static_cast<float>(i) / 32767.0f);
  std::vector<std::int16_t> first = resample_chunk(resampler, input);
  ASSERT_EQ(first.size(), 511u);
  EXPECT_EQ(resampler.pending.size(), 1u);
  EXPECT_DOUBLE_EQ(resampler.position, 0.5);
  for (std::size_t k = 0; k < first.size(); ++k) ASSERT_EQ(first[k], static_cast<int>(k / 2)) << k;
  std::vector<std::int16_t> second = resample_chunk(resampler, input);
  ASSERT_EQ(second.size(), 512u);
  EXPECT_EQ(second[0], 255);  // the sample kept over from the first buffer
  for (std::size_t k = 1; k < second.size(); ++k)
    ASSERT_EQ(second[k], static_cast<int>((k - 1) / 2)) << k;
}

TEST(ResampleChunk, EmptyBufferOnlyDrainsWhatIsPending) {
  Resampler resampler(1, 3.0);
  EXPECT_EQ(resample_chunk(resampler, std::vector<float>(4, 0.5f)).size(), 1u);
  EXPECT_EQ(resampler.pending.size(), 1u);
  EXPECT_TRUE(resample_chunk(resampler, {}).empty());
  EXPECT_EQ(resampler.pending.size(), 1u);
  EXPECT_DOUBLE_EQ(resampler.position, 0.0);
}

TEST(ResampleChunk, PositionStaysBelowOneAndSplitsDoNotMatter) {
  std::mt19937 random(7);
  for (unsigned rate : {8000u, 16000u, 22050u, 44100u, 48000u, 96000u, 192000u}) {
    std::vector<float> input(20000);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    for (float& v : input) v = value(random);
    Resampler whole(1, rate / 16000.0);
    std::vector<std::int16_t> expected = resample_chunk(whole, input);

    Resampler split(1, rate / 16000.0);
    std::vector<std::int16_t> got;
    std::uniform_int_distribution<std::size_t> size(0, 700);
    for (std::size_t at = 0; at < input.size();) {
      std::size_t n = std::min(size(random), input.size() - at);
      std::vector<std::int16_t> out = resample_chunk(split, std::span(input).subspan(at, n));
      got.insert(got.end(), out.begin(), out.end());
      at += n;
      ASSERT_GE(split.position, 0.0) << rate;
      ASSERT_LT(split.position, 1.0) << rate;
    }
    // The split makes no difference where the ratio is whole (or its inverse is).
    if (rate % 16000 == 0 || 16000 % rate == 0)
      EXPECT_EQ(got, expected) << rate;
    else
      EXPECT_NEAR(static_cast<double>(got.size()), static_cast<double>(expected.size()), 1.0)
          << rate;
  }
}

TEST(CutFrames, WholeFramesOnly) {
  FrameBuffer buffer(512);
  EXPECT_GE(buffer.samples.capacity(), 1024u);
  std::vector<std::int16_t> chunk(480);
  std::iota(chunk.begin(), chunk.end(), 0);
  EXPECT_TRUE(cut_frames(buffer, chunk).empty());
  std::vector<Frame> frames = cut_frames(buffer, chunk);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].size(), 512u);
  EXPECT_EQ(frames[0][479], 479);
  EXPECT_EQ(frames[0][480], 0);
  EXPECT_EQ(frames[0][511], 31);
  EXPECT_EQ(buffer.samples.size(), 448u);
  EXPECT_EQ(buffer.samples.front(), 32);

  // A large buffer gives several frames in order.
  FrameBuffer small(4);
  frames = cut_frames(small, std::vector<std::int16_t>{1, 2, 3, 4, 5, 6, 7, 8, 9});
  EXPECT_EQ(frames, (std::vector<Frame>{{1, 2, 3, 4}, {5, 6, 7, 8}}));
  EXPECT_EQ(small.samples, std::vector<std::int16_t>{9});
}

}  // namespace
}  // namespace kelvo::voice
