#include "shell/read_aloud.h"

#include <gtest/gtest.h>

#include <future>

#include "support/mp3_fixture.h"
#include "support/server_app.h"

namespace kelvo::shell {
namespace {

using testing::RecordedRequest;
using testing::Reply;

struct ReadAloud : ::testing::Test {
  ReadAloud() { t.sign_in_to(); }

  std::vector<std::string> states() {
    std::vector<std::string> out;
    for (const auto& p : t.payloads("read-aloud")) out.push_back(p["state"]);
    return out;
  }
  bool wait_for_states(std::size_t n) {
    return t.wait_until([&] { return states().size() >= n; });
  }
  // ReadingAloud flags sent to the voice thread, in order.
  std::vector<bool> reading_flags() {
    std::vector<bool> out;
    for (auto& c : t.voice_commands())
      if (auto* r = std::get_if<voice::command::ReadingAloud>(&c)) out.push_back(r->on);
    return out;
  }
  std::future<std::expected<void, std::string>> speak(std::string text) {
    return std::async(std::launch::async, [this, text] { return speak_text(t.app, text); });
  }
  static Reply mp3() {
    return Reply::pieces(testing::BodyMode::Length, {testing::silent_mp3(4)}, "audio/mpeg");
  }

  testing::ServerApp t;
};

TEST_F(ReadAloud, StopWhileLoadingPlaysNothing) {
  std::promise<void> release;
  auto released = release.get_future().share();
  t.server.on("POST", "/voice/speak", [released](const RecordedRequest&) {
    released.wait();
    return mp3();
  });
  auto job = speak("Hello");
  ASSERT_TRUE(wait_for_states(1));
  stop_speaking(t.app);
  EXPECT_EQ(states(), (std::vector<std::string>{"loading", "stopped"}));
  release.set_value();
  ASSERT_TRUE(job.get());
  t.host.drain();
  EXPECT_EQ(states(), (std::vector<std::string>{"loading", "stopped", "stopped"}));
  EXPECT_TRUE(t.audio->opened().empty());
  EXPECT_EQ(reading_flags(), (std::vector<bool>{true, false}));
  EXPECT_FALSE(read_aloud_active(t.app));
  ASSERT_EQ(t.requests_to("/voice/speak").size(), 1u);
  EXPECT_EQ(t.requests_to("/voice/speak")[0].body, R"({"text":"Hello"})");
}

TEST_F(ReadAloud, ASecondJobCutsOffTheFirst) {
  t.server.on("POST", "/voice/speak", mp3());
  auto first = speak("one");
  ASSERT_TRUE(wait_for_states(2));  // loading, playing
  auto second = speak("two");
  ASSERT_TRUE(first.get());  // cut off: null, and silently
  ASSERT_TRUE(wait_for_states(4));
  auto sink = t.audio->wait_for_sink(2);
  ASSERT_TRUE(sink);
  EXPECT_TRUE(t.audio->opened()[0].sink->stopped());
  EXPECT_EQ(sink->samples(), 4 * testing::kMp3FrameSamples);
  sink->finish();
  ASSERT_TRUE(second.get());
  t.host.drain();
  EXPECT_EQ(states(),
            (std::vector<std::string>{"loading", "playing", "loading", "playing", "stopped"}));
  EXPECT_EQ(reading_flags(), (std::vector<bool>{true, true, false}));
}

TEST_F(ReadAloud, OfManyJobsStartedTogetherOnlyTheNewestEndsItself) {
  std::promise<void> release;
  auto released = release.get_future().share();
  t.server.on("POST", "/voice/speak", [released](const RecordedRequest&) {
    released.wait();
    return mp3();
  });
  constexpr int kJobs = 6;  // within the loopback server's threads
  std::vector<std::future<std::expected<void, std::string>>> jobs;
  for (int i = 0; i < kJobs; ++i) jobs.push_back(speak("job"));
  ASSERT_TRUE(wait_for_states(kJobs));
  // The current job is the one that took the latest number.
  EXPECT_EQ(t.app.state->read_aloud_job.get(), t.app.voice->player->generation.load());
  release.set_value();
  auto sink = t.audio->wait_for_sink(1);
  ASSERT_TRUE(sink);
  sink->finish();
  for (auto& job : jobs) ASSERT_TRUE(job.get());
  t.host.drain();
  std::vector<std::string> expected(kJobs, "loading");
  expected.insert(expected.end(), {"playing", "stopped"});
  EXPECT_EQ(states(), expected);
  EXPECT_EQ(t.audio->opened().size(), 1u);
  auto flags = reading_flags();
  EXPECT_EQ(std::count(flags.begin(), flags.end(), false), 1);
  EXPECT_FALSE(read_aloud_active(t.app));
}

TEST_F(ReadAloud, PauseAndResumeTellOnlyAboutAJob) {
  pause_speaking(t.app);  // nothing playing
  resume_speaking(t.app);
  EXPECT_TRUE(states().empty());

  // A voice reply (no job) pauses without an event.
  auto reply = std::make_shared<platform::fake::FakeAudioSink>();
  t.app.voice->player->sink = reply;
  pause_speaking(t.app);
  EXPECT_TRUE(reply->paused());
  EXPECT_TRUE(states().empty());
  stop_speaking(t.app);  // no job: playback stops, no event
  EXPECT_TRUE(reply->stopped());
  EXPECT_TRUE(states().empty());

  t.server.on("POST", "/voice/speak", mp3());
  auto job = speak("text");
  ASSERT_TRUE(wait_for_states(2));
  resume_speaking(t.app);  // playing already: nothing
  pause_speaking(t.app);
  pause_speaking(t.app);  // paused already: nothing
  resume_speaking(t.app);
  EXPECT_EQ(states(), (std::vector<std::string>{"loading", "playing", "paused", "playing"}));
  t.audio->wait_for_sink(1)->finish();
  ASSERT_TRUE(job.get());
  t.host.drain();
  EXPECT_EQ(states().back(), "stopped");
}

TEST_F(ReadAloud, FailuresEndTheJobWithTheirText) {
  struct Case {
    Reply reply;
    std::optional<std::string> sink_failure;
    std::string error_start;
    bool signed_out_after;
  };
  const Case cases[] = {
      {Reply::pieces(testing::BodyMode::Length, {"not audio"}, "audio/mpeg"), std::nullopt,
       "Couldn't decode audio: ", false},
      {mp3(), std::string("stream refused"), "stream refused", false},
      {Reply::json(R"({"detail":"Voice is busy."})", 503), std::nullopt, "Voice is busy.", false},
      {Reply::json("{}", 401), std::nullopt, "Your Kelvo session has ended. Please sign in again.",
       true},
      {Reply::text("Found", 302), std::nullopt, "Found", false},  // a redirect is no audio
  };
  for (const auto& c : cases) {
    testing::ServerApp app;
    app.sign_in_to();
    app.server.on("POST", "/voice/speak", c.reply);
    app.audio->fail_sinks_with(c.sink_failure);
    auto result = speak_text(app.app, "x");
    ASSERT_FALSE(result) << c.error_start;
    EXPECT_TRUE(result.error().starts_with(c.error_start)) << result.error();
    app.host.drain();
    std::vector<std::string> seen;
    for (const auto& p : app.payloads("read-aloud")) seen.push_back(p["state"]);
    EXPECT_EQ(seen, (std::vector<std::string>{"loading", "stopped"})) << c.error_start;
    EXPECT_EQ(!app.app.state->current_session.get(), c.signed_out_after) << c.error_start;
  }
}

// A read-aloud given while the blocking pool is busy and no new thread can be started waits for
// one, plays once threads start again and ends: the voice side hears the end.
TEST_F(ReadAloud, AJobWhileNoThreadCanStartPlaysLaterAndEnds) {
  t.server.on("POST", "/voice/speak", mp3());
  const testing::BusyThread busy([&](auto fn) { t.runtime.spawn_blocking(std::move(fn)); });
  t.threads->set(testing::ThreadGate::Mode::Refuse);
  auto job = speak("Hello");
  ASSERT_TRUE(t.threads->wait_refused(1));
  t.threads->set(testing::ThreadGate::Mode::Start);
  auto sink = t.audio->wait_for_sink(1, std::chrono::seconds(60));  // beside the busy thread
  ASSERT_TRUE(sink);
  sink->finish();
  EXPECT_TRUE(job.get());
  t.host.drain();
  EXPECT_EQ(states(), (std::vector<std::string>{"loading", "playing", "stopped"}));
  EXPECT_EQ(reading_flags(), (std::vector<bool>{true, false}));
  EXPECT_FALSE(read_aloud_active(t.app));
}

TEST_F(ReadAloud, WithoutAnOutputNothingIsFetched) {
  for (const bool no_device : {true, false}) {
    testing::ServerApp app;
    app.sign_in_to();
    app.server.on("POST", "/voice/speak", mp3());
    if (no_device)
      app.audio->set_devices({}, std::nullopt);
    else
      app.audio->fail_with(std::string("Connection refused"));
    auto result = speak_text(app.app, "x");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(),
              no_device ? "No audio output: NoDevice" : "No audio output: Connection refused");
    app.host.drain();
    EXPECT_TRUE(app.payloads("read-aloud").empty());
    EXPECT_TRUE(app.requests_to("/voice/speak").empty());
    EXPECT_EQ(app.app.voice->player->generation.load(), 0u);
  }
}

TEST_F(ReadAloud, SignedOutChangesNothing) {
  t.app.state->current_session.set(std::nullopt);
  auto result = speak_text(t.app, "x");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Sign in to Kelvo first.");
  EXPECT_TRUE(states().empty());
  EXPECT_TRUE(reading_flags().empty());
  EXPECT_EQ(t.app.voice->player->generation.load(), 0u);
}

TEST_F(ReadAloud, StopDuringAPreviewEndsIt) {
  t.server.on("POST", "/voice/preview", mp3());
  const nlohmann::json choices = {{"tts_provider", "p"}, {"tts_voice", "v"}};
  auto preview = std::async(std::launch::async, [&] { return preview_voice(t.app, choices); });
  ASSERT_TRUE(t.wait_until([&] { return !t.payloads("voice-preview").empty(); }));
  EXPECT_EQ(t.payloads("voice-preview")[0], "playing");
  EXPECT_TRUE(states().empty());  // a preview has no read-aloud states of its own
  stop_speaking(t.app);
  ASSERT_TRUE(preview.get());
  t.host.drain();
  EXPECT_EQ(states(), (std::vector<std::string>{"stopped"}));
  EXPECT_EQ(reading_flags(), (std::vector<bool>{true, false}));
  EXPECT_EQ(nlohmann::json::parse(t.requests_to("/voice/preview")[0].body), choices);
}

}  // namespace
}  // namespace kelvo::shell
