#include "voice/earcon.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "platform/fake/fake_audio_output.h"

namespace kelvo::voice {
namespace {

TEST(Earcon, TonesAreSinesFromPhaseZeroWithoutEnvelope) {
  for (float frequency : {660.0f, 990.0f}) {
    const auto tone = earcon_tone(frequency, 4320);
    ASSERT_EQ(tone.size(), 4320u);
    EXPECT_EQ(tone[0], 0.0f);
    const double period = 48000.0 / frequency;
    float peak = 0;
    for (std::size_t n = 0; n < tone.size(); ++n) {
      ASSERT_NEAR(tone[n], 0.15 * std::sin(2 * M_PI * static_cast<double>(n) / period), 1e-4) << n;
      peak = std::max(peak, std::abs(tone[n]));
    }
    EXPECT_NEAR(peak, 0.15f, 1e-3);
    // No fade at either end: the last full period reaches the full amplitude too.
    float tail = 0;
    for (std::size_t n = tone.size() - 80; n < tone.size(); ++n)
      tail = std::max(tail, std::abs(tone[n]));
    EXPECT_GT(tail, 0.149f);
  }
}

// Lets every earcon of `output` play to its end as the test ends, after a failed assertion too:
// the runtime, which goes after it, waits for the earcon's thread.
struct FinishPlaying {
  std::shared_ptr<platform::fake::FakeAudioOutput> output;
  ~FinishPlaying() {
    output->play_at_once(true);  // sinks made from now on
    for (const auto& opened : output->opened()) opened.sink->finish();
  }
};

TEST(Earcon, PlaysBothTonesOnTheChosenDeviceOutsideThePlayer) {
  auto output = std::make_shared<platform::fake::FakeAudioOutput>();
  output->set_devices({"Speakers", "Headset"}, 0);
  Player player;
  set_audio_output(player, output);
  set_output_device(player, "Headset");
  app::Runtime runtime;
  const FinishPlaying finish{output};
  play_earcon(player, runtime);
  auto sink = output->wait_for_sink(1);
  ASSERT_TRUE(sink);
  // Stopping or claiming the player does not touch the earcon.
  stop_playback(player);
  (void)claim_player(player);
  EXPECT_FALSE(sink->stopped());
  EXPECT_EQ(output->opened()[0].device, "Headset");
  EXPECT_EQ(output->opened()[0].format, (platform::PcmFormat{48000, 1}));
  for (int i = 0; i < 500 && sink->samples() < 4320u + 5760u; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  const auto samples = sink->float_samples();
  ASSERT_EQ(samples.size(), 4320u + 5760u);
  const auto first = earcon_tone(660.0f, 4320);
  const auto second = earcon_tone(990.0f, 5760);
  EXPECT_TRUE(std::equal(first.begin(), first.end(), samples.begin()));
  EXPECT_TRUE(std::equal(second.begin(), second.end(), samples.begin() + 4320));
}

TEST(Earcon, WithoutAnyOutputNothingHappens) {
  Player player;
  app::Runtime runtime;
  play_earcon(player, runtime);  // no output installed at all
  auto output = std::make_shared<platform::fake::FakeAudioOutput>();
  output->set_devices({}, std::nullopt);
  set_audio_output(player, output);
  earcon_thread_main(output, std::nullopt);  // returns at once
  EXPECT_TRUE(output->opened().empty());
}

}  // namespace
}  // namespace kelvo::voice
