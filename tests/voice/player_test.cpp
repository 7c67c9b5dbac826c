// The player and spoken playback on the fake output: the device choice, pause and resume, and
// the generation checks at each step of a playback.
#include "voice/player.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "platform/fake/fake_audio_output.h"
#include "support/mp3_fixture.h"
#include "voice/mp3.h"
#include "voice/playback.h"

namespace kelvo::voice {
namespace {

using platform::fake::FakeAudioOutput;
using Result = std::expected<void, std::string>;

struct PlayerTest : ::testing::Test {
  PlayerTest() { set_audio_output(*player, output); }

  std::future<Result> play(std::uint64_t generation, std::string audio = testing::silent_mp3(4)) {
    return std::async(std::launch::async, [this, generation, audio] {
      return play_voice_reply(*player, testing::bytes_of(audio), generation);
    });
  }
  static bool ready(std::future<Result>& f,
                    std::chrono::milliseconds wait = std::chrono::seconds(5)) {
    return f.wait_for(wait) == std::future_status::ready;
  }
  std::shared_ptr<platform::AudioSink> current() {
    std::lock_guard lock(player->sink_mu);
    return player->sink;
  }
  // The playback puts its sink in place a moment after the output made it.
  bool becomes_current(const std::shared_ptr<platform::AudioSink>& sink) {
    for (int i = 0; i < 500; ++i) {
      if (current() == sink) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  std::shared_ptr<FakeAudioOutput> output = std::make_shared<FakeAudioOutput>();
  std::shared_ptr<Player> player = std::make_shared<Player>();
};

TEST_F(PlayerTest, OpenOutputSinkChoosesTheDeviceWithItsFallBacks) {
  struct Case {
    std::vector<std::string> devices;
    std::optional<std::size_t> default_index;
    std::optional<std::string> failure;  // every opening fails with it
    std::optional<std::string> saved;
    std::optional<std::string> opened;  // the device a sink went to (none: the default)
    std::string error;
    std::vector<std::string> refusing = {};  // devices that refuse their stream at the opening
    std::vector<std::string> tried = {};     // the openings in order, when it matters
  };
  const std::vector<std::string> two = {"Built-in Audio", "2- USB Headset"};
  const std::vector<std::string> three = {"Built-in Audio", "2- USB Headset", "HDMI"};
  const std::string refused = std::string(FakeAudioOutput::kRefusal);
  const Case cases[] = {
      {two, 0, {}, std::nullopt, std::nullopt, ""},
      {two, 0, {}, "2- USB Headset", "2- USB Headset", ""},
      {two, 0, {}, " USB Headset ", "2- USB Headset", ""},  // trimmed, numbers stripped
      {two, 0, {}, "Unplugged Speakers", std::nullopt, ""},
      {two, 0, {}, "   ", std::nullopt, ""},
      {two, std::nullopt, {}, std::nullopt, std::nullopt, "No audio output: NoDevice"},
      {two, 0, "device busy", "2- USB Headset", std::nullopt, "No audio output: device busy"},
      // The chosen device refuses: the default plays.
      {three,
       0,
       {},
       "2- USB Headset",
       std::nullopt,
       "",
       {"2- USB Headset"},
       {"2- USB Headset", "(default)"}},
      // The default refuses too: each device in the list's order, the first that opens.
      {three,
       0,
       {},
       "2- USB Headset",
       "HDMI",
       "",
       {"Built-in Audio", "2- USB Headset"},
       {"2- USB Headset", "(default)", "Built-in Audio", "2- USB Headset", "HDMI"}},
      {three, 2, {}, std::nullopt, "Built-in Audio", "", {"HDMI"}, {"(default)", "Built-in Audio"}},
      {three, 0, {}, "HDMI", std::nullopt, "No audio output: " + refused, three},
  };
  for (const auto& c : cases) {
    output = std::make_shared<FakeAudioOutput>();
    output->set_devices(c.devices, c.default_index);
    output->fail_with(c.failure);
    output->refuse(c.refusing);
    output->play_at_once(true);
    set_audio_output(*player, output);
    set_output_device(*player, c.saved);
    const std::string label = c.saved.value_or("(none)");
    auto played = play_voice_reply(*player, testing::bytes_of(testing::silent_mp3(2)),
                                   player->generation.load());
    if (!c.error.empty()) {
      ASSERT_FALSE(played) << label;
      EXPECT_EQ(played.error(), c.error) << label;
      EXPECT_EQ(check_output(*player).error(), c.error) << label;
      continue;
    }
    ASSERT_TRUE(played) << label << ": " << played.error();
    if (!c.tried.empty()) {
      EXPECT_EQ(output->attempts(), c.tried) << label;
    }
    ASSERT_EQ(output->opened().size(), 1u) << label;
    EXPECT_EQ(output->opened()[0].device, c.opened) << label;
    EXPECT_EQ(output->opened()[0].format, (platform::PcmFormat{44100, 1})) << label;
    EXPECT_TRUE(check_output(*player)) << label;
  }
  EXPECT_EQ(open_output_sink(nullptr, std::nullopt, {24000, 1}).error(),
            "No audio output: NoDevice");
}

// The reply reaches the sink already converted (full scale ±1), so that the sink, called with
// the player's sink lock held, only takes the samples over.
TEST_F(PlayerTest, TheSinkGetsTheDecodedReplyAsFloats) {
  const std::string mp3 = testing::speech_mp3("Kelvo speaks.");
  ASSERT_FALSE(mp3.empty());
  auto pcm = decode_mp3(testing::bytes_of(mp3));
  ASSERT_TRUE(pcm) << pcm.error();
  output->play_at_once(true);
  ASSERT_TRUE(play_voice_reply(*player, testing::bytes_of(mp3), player->generation.load()));
  const std::vector<float> heard = output->opened().at(0).sink->float_samples();
  ASSERT_EQ(heard.size(), pcm->samples.size());
  for (std::size_t i = 0; i < heard.size(); i += 97)
    ASSERT_EQ(heard[i], static_cast<float>(pcm->samples[i]) / 32768.0f) << i;
}

TEST_F(PlayerTest, PauseAndResumeActOnlyOnTheCurrentSink) {
  EXPECT_FALSE(pause_playback(*player));
  EXPECT_FALSE(resume_playback(*player));
  auto job = play(player->generation.load());
  auto sink = output->wait_for_sink(1);
  ASSERT_TRUE(sink);
  ASSERT_TRUE(becomes_current(sink));
  EXPECT_FALSE(resume_playback(*player));  // it plays
  EXPECT_TRUE(pause_playback(*player));
  EXPECT_FALSE(pause_playback(*player));
  sink->finish();
  EXPECT_FALSE(ready(job, std::chrono::milliseconds(50)));  // paused: the playback waits on
  EXPECT_TRUE(resume_playback(*player));
  ASSERT_TRUE(ready(job));
  EXPECT_TRUE(job.get());
  EXPECT_EQ(current(), nullptr);  // the playback took its own sink out
}

TEST_F(PlayerTest, AClaimWhileTheOutputOpensPlaysNothing) {
  output->hold_openings(true);
  auto job = play(claim_player(*player));
  ASSERT_TRUE(output->wait_for_held_openings(1));
  const std::uint64_t newer = claim_player(*player);
  output->hold_openings(false);
  ASSERT_TRUE(ready(job));
  EXPECT_TRUE(job.get());
  ASSERT_EQ(output->opened().size(), 1u);
  EXPECT_EQ(output->opened()[0].sink->samples(), 0u);  // made, then discarded unplayed
  EXPECT_EQ(current(), nullptr);
  // The player is ready for the newer claim.
  output->play_at_once(true);
  auto next = play(newer);
  ASSERT_TRUE(ready(next));
  EXPECT_TRUE(next.get());
  EXPECT_EQ(output->opened().size(), 2u);
}

TEST_F(PlayerTest, AClaimWhilePlayingStopsItAndLeavesTheNewSinkAlone) {
  auto first = play(claim_player(*player));
  auto first_sink = output->wait_for_sink(1);
  ASSERT_TRUE(first_sink);
  ASSERT_TRUE(becomes_current(first_sink));  // playing
  const std::uint64_t newer = claim_player(*player);
  ASSERT_TRUE(ready(first));
  EXPECT_TRUE(first.get());
  EXPECT_TRUE(first_sink->stopped());
  auto second = play(newer);
  auto second_sink = output->wait_for_sink(2);
  ASSERT_TRUE(second_sink);
  EXPECT_TRUE(becomes_current(second_sink));
  second_sink->finish();
  ASSERT_TRUE(ready(second));
  EXPECT_TRUE(second.get());
  EXPECT_FALSE(second_sink->stopped());
}

TEST_F(PlayerTest, StopBeforeTheAudioArrivesMakesItSilent) {
  const std::uint64_t generation = claim_player(*player);
  stop_playback(*player);
  auto job = play(generation);
  ASSERT_TRUE(ready(job));
  EXPECT_TRUE(job.get());
  EXPECT_EQ(output->streams_opened(), 0u);
}

TEST_F(PlayerTest, BadAudioAndFailingOutputsEndWithTheirTextAndLeaveThePlayerReady) {
  const std::string speech = testing::speech_mp3("Hello from the player test.");
  ASSERT_FALSE(speech.empty()) << "espeak-ng and lame make the fixture";
  struct Case {
    std::string audio;
    std::optional<std::string> sink_failure;
    std::string error;  // empty: success
  };
  const Case cases[] = {
      {"", {}, "Couldn't decode audio: Unrecognized format"},
      {"<!doctype html><html><body>Not Found</body></html>\n",
       {},
       "Couldn't decode audio: Unrecognized format"},
      {testing::silent_mp3(4), std::string("stream refused"), "stream refused"},
      {speech.substr(0, speech.size() / 2), {}, ""},  // a truncated file plays what it has
  };
  output->play_at_once(true);
  for (const auto& c : cases) {
    output->fail_sinks_with(c.sink_failure);
    auto played = play_voice_reply(*player, testing::bytes_of(c.audio), player->generation.load());
    if (c.error.empty()) {
      EXPECT_TRUE(played) << played.error();
    } else {
      ASSERT_FALSE(played) << c.error;
      EXPECT_EQ(played.error(), c.error);
    }
    EXPECT_EQ(current(), nullptr) << c.error;
  }
  output->fail_sinks_with(std::nullopt);
  ASSERT_TRUE(play_voice_reply(*player, testing::bytes_of(speech), player->generation.load()));
  const auto last = output->opened().back();
  EXPECT_GT(last.sink->samples(), last.format.rate / 2);  // at least half a second of speech
}

TEST_F(PlayerTest, AnOutputThatGoesAwayEndsThePlayback) {
  auto job = play(claim_player(*player));
  auto sink = output->wait_for_sink(1);
  ASSERT_TRUE(sink);
  sink->finish();  // the device is gone: the sink ends without having been stopped
  ASSERT_TRUE(ready(job));
  EXPECT_TRUE(job.get());
  EXPECT_EQ(current(), nullptr);
  EXPECT_FALSE(pause_playback(*player));
}

TEST_F(PlayerTest, SpokenNewsClaimsThePlayerAndAlwaysReportsDone) {
  auto commands = std::make_shared<CommandChannel>();
  output->play_at_once(true);
  for (const std::string& audio : {testing::silent_mp3(3), std::string("not audio")}) {
    const std::uint64_t before = player->generation.load();
    const std::string label = audio.size() > 20 ? "mp3" : audio;
    const std::vector<std::uint8_t> bytes(audio.begin(), audio.end());
    playback_thread_main(commands, bytes, player, 7);
    EXPECT_EQ(player->generation.load(), before + 1) << label;
    auto done = commands->try_receive();
    ASSERT_TRUE(done) << label;
    auto* d = std::get_if<command::PlaybackDone>(&*done);
    ASSERT_TRUE(d) << label;
    EXPECT_EQ(d->turn, 7u);
    EXPECT_EQ(d->outcome, TurnEnd::GoOn);
  }
  EXPECT_EQ(output->opened().size(), 1u);
}

}  // namespace
}  // namespace kelvo::voice
