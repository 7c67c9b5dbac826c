// cancel_listening and stop_speaking: what the chat awaits before each message.
#include <gtest/gtest.h>

#include "platform/fake/fake_audio_output.h"

#include "shell/commands/bodies.h"
#include "shell/setup.h"
#include "support/tray_fixture.h"

namespace kelvo::shell::commands {
namespace {

using nlohmann::json;

TEST(StopVoiceCommands, CancelListeningSignedOutOrInSendsCancelAndAnswersNull) {
  testing::TrayFixture f;
  for (bool signed_in : {false, true}) {
    if (signed_in) f.sign_in();
    auto r = cancel_listening(f.app, Args("cancel_listening", json::object(), "main"));
    ASSERT_TRUE(r) << r.error();
    EXPECT_TRUE(std::get<nlohmann::ordered_json>(*r).is_null());
    auto sent = f.voice_commands();
    ASSERT_EQ(sent.size(), 1u) << signed_in;
    EXPECT_TRUE(std::holds_alternative<voice::command::CancelListening>(sent[0]));
  }
}

TEST(StopVoiceCommands, StopSpeakingStopsPlaybackAndTheVoiceTurn) {
  testing::TrayFixture f;
  auto sink = std::make_shared<platform::fake::FakeAudioSink>();
  f.app.voice->player->sink = sink;
  const auto generation = f.app.voice->player->generation.load();
  auto r = stop_speaking(f.app, Args("stop_speaking", json::object(), "main"));
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(std::get<nlohmann::ordered_json>(*r).is_null());
  EXPECT_TRUE(sink->stopped());
  EXPECT_EQ(f.app.voice->player->generation.load(), generation + 1);
  auto sent = f.voice_commands();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<voice::command::StopSpeaking>(sent[0]));
}

// The overlay's page names the stretch of the voice side it stops; a stop for one that is over
// leaves playback and the voice loop alone.
TEST(StopVoiceCommands, AStopThatNamesAStretchActsOnlyWhileItGoesOn) {
  testing::TrayFixture f;
  auto sink = std::make_shared<platform::fake::FakeAudioSink>();
  f.app.voice->player->sink = sink;
  f.app.voice->stretch->store(5);
  const json older = {{"stretch", 4}};
  ASSERT_TRUE(stop_speaking(f.app, Args("stop_speaking", older, "overlay")));
  EXPECT_FALSE(sink->stopped());
  EXPECT_TRUE(f.voice_commands().empty());

  const json current = {{"stretch", 5}};
  ASSERT_TRUE(cancel_listening(f.app, Args("cancel_listening", current, "overlay")));
  ASSERT_TRUE(stop_speaking(f.app, Args("stop_speaking", current, "overlay")));
  EXPECT_TRUE(sink->stopped());
  auto sent = f.voice_commands();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(std::get<voice::command::CancelListening>(sent[0]).stretch, 5u);
  EXPECT_EQ(std::get<voice::command::StopSpeaking>(sent[1]).stretch, 5u);

  for (const json& bad : {json{{"stretch", "5"}}, json{{"stretch", -1}}, json{{"stretch", 1.5}}}) {
    auto r = cancel_listening(f.app, Args("cancel_listening", bad, "overlay"));
    ASSERT_FALSE(r) << bad.dump();
    EXPECT_TRUE(r.error().starts_with("invalid args `stretch` for command `cancel_listening`"))
        << r.error();
    EXPECT_FALSE(stop_speaking(f.app, Args("stop_speaking", bad, "overlay"))) << bad.dump();
  }
  EXPECT_TRUE(f.voice_commands().empty());
}

// Once the voice side is idle no stretch goes on: a stop that names the one that ended, or the
// number of none, leaves alone what plays since (a read-aloud, a preview).
TEST(StopVoiceCommands, AStopThatNamesAnEndedStretchLeavesTheReadAloudAlone) {
  testing::TrayFixture f;
  auto sink = std::make_shared<platform::fake::FakeAudioSink>();
  f.app.voice->player->sink = sink;
  f.app.voice->stretch->store(voice::kNoStretch);  // stretch 5 has ended
  for (const std::uint64_t named : {std::uint64_t{5}, voice::kNoStretch}) {
    ASSERT_TRUE(stop_speaking(f.app, Args("stop_speaking", json{{"stretch", named}}, "overlay")));
    EXPECT_FALSE(sink->stopped()) << named;
  }
  EXPECT_TRUE(f.voice_commands().empty());
}

// A press on the overlay stops at once, without its page (which may hear of the click only once
// the overlay shows again), the stretch that goes on at the press; while the voice side is idle
// it stops nothing; a press elsewhere does nothing.
TEST(StopVoiceCommands, APressOnTheOverlayStopsTheStretchOfThePress) {
  testing::TrayFixture f;
  auto sink = std::make_shared<platform::fake::FakeAudioSink>();
  f.app.voice->player->sink = sink;
  f.app.voice->stretch->store(3);
  EXPECT_FALSE(on_window_event(f.app, "main", platform::WindowEvent::Pressed));
  EXPECT_FALSE(sink->stopped());
  EXPECT_TRUE(f.voice_commands().empty());
  EXPECT_FALSE(on_window_event(f.app, "overlay", platform::WindowEvent::Pressed));
  EXPECT_TRUE(sink->stopped());
  auto sent = f.voice_commands();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(std::get<voice::command::CancelListening>(sent[0]).stretch, 3u);
  EXPECT_EQ(std::get<voice::command::StopSpeaking>(sent[1]).stretch, 3u);

  auto later = std::make_shared<platform::fake::FakeAudioSink>();
  f.app.voice->player->sink = later;
  f.app.voice->stretch->store(voice::kNoStretch);
  EXPECT_FALSE(on_window_event(f.app, "overlay", platform::WindowEvent::Pressed));
  EXPECT_FALSE(later->stopped());
  sent = f.voice_commands();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(std::get<voice::command::CancelListening>(sent[0]).stretch, voice::kNoStretch);
}

}  // namespace
}  // namespace kelvo::shell::commands
