#include <gtest/gtest.h>

#include "platform/fake/fake_audio_output.h"
#include "support/test_app.h"
#include "voice/player.h"
#include "voice/voice.h"

namespace kelvo::voice {
namespace {

TEST(CommandChannel, SendNeverBlocksAndKeepsOrder) {
  CommandChannel channel;
  for (int i = 0; i < 10000; ++i) channel.send(command::MicTest{i % 2 == 0});
  for (int i = 0; i < 10000; ++i) {
    auto c = channel.try_receive();
    ASSERT_TRUE(c);
    ASSERT_EQ(std::get<command::MicTest>(*c).on, i % 2 == 0);
  }
  EXPECT_FALSE(channel.receive(std::chrono::milliseconds(1)));
  channel.close();
  channel.send(command::StartListening{});  // dropped without notice
  EXPECT_FALSE(channel.try_receive());
}

TEST(VoiceThread, StartsWithTheSideUnavailableWhileNoLoopCanPlay) {
  testing::TestApp t;
  auto voice = start_voice_thread(t.app, VoiceMode::Push, std::nullopt);
  ASSERT_TRUE(voice);
  EXPECT_FALSE(voice->available->load());
  for (int i = 0; i < 100; ++i) send_voice_command(*voice, command::StartListening{});
}

TEST(Player, PlaybackControls) {
  Player player;
  EXPECT_FALSE(pause_playback(player));
  EXPECT_FALSE(resume_playback(player));
  auto sink = std::make_shared<platform::fake::FakeAudioSink>();
  player.sink = sink;
  EXPECT_FALSE(resume_playback(player));
  EXPECT_TRUE(pause_playback(player));
  EXPECT_FALSE(pause_playback(player));
  EXPECT_TRUE(resume_playback(player));
  stop_playback(player);
  EXPECT_EQ(player.generation.load(), 1u);
  EXPECT_TRUE(sink->stopped());
  EXPECT_FALSE(player.sink);

  set_output_device(player, "  \t");
  EXPECT_FALSE(output_device(player));
  set_output_device(player, "Speakers");
  EXPECT_EQ(output_device(player), "Speakers");
}

}  // namespace
}  // namespace kelvo::voice
