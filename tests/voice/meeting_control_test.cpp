#include "voice/meeting_control.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "shell/account.h"
#include "shell/tray.h"
#include "support/end_watch.h"
#include "support/meeting_fixture.h"
#include "voice/meeting_upload.h"

namespace kelvo::voice {
namespace {

using testing::Reply;
using namespace std::chrono_literals;

struct MeetingStart : ::testing::Test {
  MeetingStart() {
    t.sign_in_to();
    t.host.answer_questions_with(true);
    t.server.on("POST", "/meetings", Reply::json(R"({"id":"m1","title":"Server title"})"));
    t.server.on("POST", "/meetings/m1/audio", Reply::json("{}"));
    t.server.on("POST", "/meetings/m1/finish", Reply::json("{}"));
    t.app.meetings->seams.wall_clock = [] {
      return std::chrono::system_clock::time_point(1'700'000'000'000ms);
    };
  }
  // Starts in a task of its own, as a command does, and waits for the answer.
  std::expected<MeetingState, std::string> start(std::optional<std::string> title = std::nullopt) {
    auto job =
        std::async(std::launch::async, [&] { return start_meeting_recording(t.app, title); });
    EXPECT_TRUE(t.wait_until([&] { return job.wait_for(0s) == std::future_status::ready; }));
    return job.get();
  }
  bool wait_for_notifications(std::size_t n) {
    return t.wait_until([&] { return t.notifications.shown().size() >= n; });
  }
  void speak(int frames = 40) {
    auto mic = t.captures->wait_for(CaptureKind::Microphone);
    ASSERT_TRUE(mic);
    for (int i = 0; i < frames; ++i) mic->frames->send(testing::frame_of(1500));
  }

  testing::MeetingApp t;
};

TEST_F(MeetingStart, RecordsUploadsAndFinishes) {
  auto started = start("   ");
  ASSERT_TRUE(started) << started.error();
  EXPECT_EQ(
      to_json(*started).dump(),
      R"({"active":true,"saving":false,"title":"Server title","started_ms":1700000000000,"system_audio":true,"error":null})");
  const auto begun = t.requests_to("/meetings");
  ASSERT_EQ(begun.size(), 1u);
  EXPECT_EQ(nlohmann::json::parse(begun[0].body),
            nlohmann::json::parse(R"({"title":null,"recording_consent":true})"));
  ASSERT_EQ(t.host.questions().size(), 1u);
  EXPECT_EQ(t.host.questions()[0].title, "Start meeting recording?");
  EXPECT_EQ(t.host.questions()[0].text,
            "Kelvo will record your microphone and computer audio, and upload audio to your Kelvo "
            "server and its "
            "speech provider for transcription.\n\nHave all participants agreed to recording? "
            "Choose Yes to start. "
            "You can stop at any time.");
  EXPECT_TRUE(is_recording(*t.app.meetings));
  EXPECT_FALSE(t.app.meetings->starting.load());

  speak();
  const MeetingState stopping = stop_meeting_recording(t.app);
  EXPECT_TRUE(stopping.saving);
  EXPECT_FALSE(stopping.active);
  ASSERT_TRUE(wait_for_notifications(1));
  t.runtime.wait_idle();
  t.host.drain();
  const auto audio = t.requests_to("/meetings/m1/audio");
  ASSERT_EQ(audio.size(), 1u);
  EXPECT_EQ(audio[0].parts.at(1).content, "mic");
  EXPECT_EQ(t.requests_to("/meetings/m1/finish").size(), 1u);
  EXPECT_EQ(t.notifications.shown()[0].body, kRecordingSaved);
  EXPECT_EQ(t.meeting_active_flags(), (std::vector<bool>{true, false}));
  std::vector<std::string> shown;
  for (auto& s : t.states())
    shown.push_back(s["active"] == true ? "active" : s["saving"] == true ? "saving" : "idle");
  EXPECT_EQ(shown, (std::vector<std::string>{"active", "saving", "idle"}));
  EXPECT_EQ(t.states().back()["title"], "Server title");
  EXPECT_EQ(stop_meeting_recording(t.app), meeting_snapshot(*t.app.meetings));  // nothing to stop
  EXPECT_EQ(t.states().size(), 3u);
}

// The app's end ends the recorder of a meeting still recording and joins its thread: held in
// its thread-exit clean-up, the recorder is let go only once the end is seen waiting for it.
TEST(MeetingEnd, TheAppsEndJoinsTheRecorder) {
  auto hold = std::make_shared<testing::ExitHold>();
  auto recorder = std::make_shared<std::atomic<std::thread::id>>();
  const testing::WatchEndWaits watch([hold, recorder](std::thread::id awaited) {
    if (awaited != std::thread::id() && awaited == recorder->load()) hold->let_go.now();
  });
  {
    struct Meeting : MeetingStart {  // the fixture, ended inside this test
      void TestBody() override {}
    } f;
    // The recorder's thread reads the clock: there it is held.
    f.t.app.meetings->seams.clock = [clock = f.t.app.meetings->seams.clock, hold, recorder] {
      if (testing::this_thread_name() == "kelvo-meeting") {
        recorder->store(std::this_thread::get_id());
        testing::hold_this_thread_in_exit(hold);
      }
      return clock();
    };
    auto started = f.start();
    ASSERT_TRUE(started) << started.error();
    ASSERT_TRUE(f.t.wait_until([&] { return recorder->load() != std::thread::id(); }));
    const auto running = testing::thread_names();
    EXPECT_NE(std::find(running.begin(), running.end(), "kelvo-meeting"), running.end());
  }
  const auto left = testing::thread_names();
  EXPECT_EQ(std::find(left.begin(), left.end(), "kelvo-meeting"), left.end());
  EXPECT_TRUE(hold->ended.load());
  hold->let_go.now();  // an end that did not wait
  EXPECT_EQ(hold->gone.get_future().wait_for(60s), std::future_status::ready);
}

TEST_F(MeetingStart, Refusals) {
  struct Case {
    const char* name;
    std::function<void(testing::MeetingApp&)> arrange;
    std::string error;
    bool starting_after;
  };
  const Case cases[] = {
      {"an update installs, another start open",
       [](auto& a) {
         a.app.updates.busy = true;
         a.app.meetings->starting = true;
       },
       "Wait for the desktop update before starting a meeting.", true},
      {"another start open", [](auto& a) { a.app.meetings->starting = true; },
       "A recording request is already open.", true},
      {"saving", [](auto& a) { a.app.meetings->state.saving = true; },
       "Kelvo is already taking notes.", false},
      {"recording",
       [](auto& a) {
         a.app.meetings->recording = ActiveMeeting{"m0", std::make_shared<std::atomic<bool>>()};
       },
       "Kelvo is already taking notes.", false},
      {"signed out", [](auto& a) { a.app.state->current_session.set(std::nullopt); },
       "Sign in to Kelvo first.", false},
      {"consent refused", [](auto& a) { a.host.answer_questions_with(false); },
       "Recording was not started.", false},
      {"no consent box", [](auto& a) { a.host.answer_questions_with(std::nullopt); },
       "Recording was not started.", false},
  };
  for (const Case& c : cases) {
    testing::MeetingApp a;
    a.sign_in_to();
    a.host.answer_questions_with(true);
    c.arrange(a);
    auto job = std::async(std::launch::async,
                          [&] { return start_meeting_recording(a.app, std::nullopt); });
    if (std::string_view(c.name) == "no consent box") {
      ASSERT_TRUE(a.wait_until([&] { return !a.host.questions().empty(); }));
      a.host.drop_questions();
    }
    ASSERT_TRUE(a.wait_until([&] { return job.wait_for(0s) == std::future_status::ready; }))
        << c.name;
    auto result = job.get();
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error(), c.error) << c.name;
    EXPECT_EQ(a.app.meetings->starting.load(), c.starting_after) << c.name;
    EXPECT_TRUE(a.server.requests().empty()) << c.name;
    EXPECT_TRUE(a.meeting_active_flags().empty()) << c.name;
    EXPECT_TRUE(a.states().empty()) << c.name;
    a.app.meetings->recording.reset();
  }
}

TEST_F(MeetingStart, AMicrophoneThatCannotBeOpenedFinishesTheServerMeeting) {
  t.captures->fail(CaptureKind::Microphone, "No microphone found.");
  auto started = start();
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), "No microphone found.");
  EXPECT_EQ(t.requests_to("/meetings/m1/finish").size(), 1u);
  EXPECT_EQ(t.meeting_active_flags(), (std::vector<bool>{true, false}));
  EXPECT_TRUE(t.states().empty());
  EXPECT_FALSE(t.app.meetings->starting.load());
}

TEST_F(MeetingStart, AnUnusableMeetingIdFailsBeforeTheVoiceThreadIsTold) {
  for (const char* id : {"", ".", "..", "a/b", "a\\\\b", "c:d", "x?y", "bad\\u0001id"}) {
    t.server.on("POST", "/meetings", Reply::json(fmt::format(R"({{"id":"{}","title":"T"}})", id)));
    auto started = start();
    ASSERT_FALSE(started) << id;
    EXPECT_EQ(started.error(), "Can't reach Kelvo. Check your connection and try again.") << id;
  }
  t.server.on("POST", "/meetings", Reply::json(R"({"id":"m1"})"));
  EXPECT_FALSE(start());
  EXPECT_TRUE(t.meeting_active_flags().empty());
  EXPECT_TRUE(t.captures->opened().empty());
}

TEST_F(MeetingStart, WithoutSystemAudioTheOutcomeSaysSo) {
  t.captures->fail(CaptureKind::SystemAudio, "Couldn't open the speaker: no such device");
  auto started = start();
  ASSERT_TRUE(started);
  EXPECT_FALSE(started->system_audio);
  (void)stop_meeting_recording(t.app);
  ASSERT_TRUE(wait_for_notifications(1));
  EXPECT_EQ(t.notifications.shown()[0].body,
            std::string(kRecordingSaved) +
                " Only the microphone was recorded: Couldn't open the speaker: no such device");
}

TEST_F(MeetingStart, ASignOutMidMeetingLosesNothing) {
  ASSERT_TRUE(start());
  shell::end_session(t.app);
  speak();
  (void)stop_meeting_recording(t.app);
  ASSERT_TRUE(wait_for_notifications(1));
  const auto audio = t.requests_to("/meetings/m1/audio");
  ASSERT_EQ(audio.size(), 1u);
  EXPECT_EQ(audio[0].header("authorization"), "Bearer token");
  const auto finish = t.requests_to("/meetings/m1/finish");
  ASSERT_EQ(finish.size(), 1u);
  EXPECT_EQ(finish[0].header("authorization"), "Bearer token");
  EXPECT_EQ(t.notifications.shown().size(), 1u);
  EXPECT_EQ(t.notifications.shown()[0].body, kRecordingSaved);
}

TEST_F(MeetingStart, AStopRacingTheStartNeverLeavesItActive) {
  for (int round = 0; round < 20; ++round) {
    std::atomic<bool> done{false};
    std::thread stopper([&] {
      while (!done.load()) (void)stop_meeting_recording(t.app);
    });
    auto started = start();
    done = true;
    stopper.join();
    ASSERT_TRUE(started) << started.error();
    (void)stop_meeting_recording(t.app);
    ASSERT_TRUE(wait_for_notifications(static_cast<std::size_t>(round) + 1));
    t.runtime.wait_idle();
    t.host.drain();
    const MeetingState last = meeting_snapshot(*t.app.meetings);
    EXPECT_FALSE(last.active) << round;
    EXPECT_FALSE(last.saving) << round;
    EXPECT_EQ(t.states().back()["active"], false);
  }
}

TEST_F(MeetingStart, TheShortcutTwiceWhileTheConsentBoxIsOpen) {
  t.host.answer_questions_with(std::nullopt);
  shell::on_tray_menu_event(t.app, "meeting");
  ASSERT_TRUE(t.wait_until([&] { return t.host.questions().size() == 1; }));
  toggle_meeting(t.app);
  ASSERT_EQ(t.notifications.shown().size(), 1u);
  EXPECT_EQ(t.notifications.shown()[0].title, "Couldn't take meeting notes");
  EXPECT_EQ(t.notifications.shown()[0].body, "A recording request is already open.");
  t.host.drain();
  EXPECT_EQ(t.states().back()["error"], "A recording request is already open.");
  ASSERT_TRUE(t.host.answer_question(true));
  ASSERT_TRUE(t.wait_until([&] { return is_recording(*t.app.meetings); }));
  t.host.drain();
  EXPECT_EQ(t.states().back()["active"], true);
  EXPECT_EQ(t.states().back()["error"], nullptr);

  toggle_meeting(t.app);  // stops
  EXPECT_TRUE(meeting_snapshot(*t.app.meetings).saving);
  ASSERT_TRUE(wait_for_notifications(2));
}

TEST_F(MeetingStart, AMicrophoneThatGoesQuietEndsTheMeetingAndTheUserIsTold) {
  auto started = start();
  ASSERT_TRUE(started) << started.error();
  speak();
  // Then nothing more comes while the recording's clock runs on.
  double now = 0;
  ASSERT_TRUE(t.wait_until([&] {
    t.clock.set(now += 0.1);
    return !t.notifications.shown().empty();
  }));
  EXPECT_GT(now, kMicStallSeconds);
  EXPECT_EQ(t.notifications.shown()[0].body,
            fmt::format("{} {}", kRecordingSaved, kMicrophoneStopped));
  t.runtime.wait_idle();
  t.host.drain();
  EXPECT_FALSE(is_recording(*t.app.meetings));
  EXPECT_FALSE(meeting_snapshot(*t.app.meetings).saving);
  EXPECT_EQ(t.meeting_active_flags(), (std::vector<bool>{true, false}));
}

TEST_F(MeetingStart, AnUploaderThatThrowsEndsTheMeetingAndTheUserIsTold) {
  t.server.on("POST", "/meetings/m1/audio", Reply::json("{}", 500));
  t.app.meetings->seams.sleep = [](std::chrono::milliseconds) {
    throw std::runtime_error("no sleep");
  };
  auto started = start();
  ASSERT_TRUE(started) << started.error();
  speak(600);  // more than a second of sound, then the stop hands it on
  (void)stop_meeting_recording(t.app);
  ASSERT_TRUE(wait_for_notifications(1));
  EXPECT_EQ(t.notifications.shown()[0].body, kMeetingNotSaved);
  t.runtime.wait_idle();
  t.host.drain();
  const MeetingState last = meeting_snapshot(*t.app.meetings);
  EXPECT_FALSE(last.saving);
  EXPECT_EQ(last.error, std::string(kMeetingNotSaved));
  EXPECT_EQ(t.meeting_active_flags(), (std::vector<bool>{true, false}));
  // Another meeting can start.
  t.app.meetings->seams.sleep = [](std::chrono::milliseconds) {};
  t.server.on("POST", "/meetings/m1/audio", Reply::json("{}"));
  auto again = start();
  EXPECT_TRUE(again) << again.error();
  (void)stop_meeting_recording(t.app);
  ASSERT_TRUE(wait_for_notifications(2));
}

// The tray item toggles in a task: with no new thread to be had, the meeting still starts on
// the pools' own threads, and once threads start again it stops and is saved.
TEST_F(MeetingStart, AToggleWhileNoNewThreadCanStartTakesTheMeeting) {
  t.threads->set(testing::ThreadGate::Mode::Refuse);
  shell::on_tray_menu_event(t.app, "meeting");
  ASSERT_TRUE(
      t.wait_until([&] { return is_recording(*t.app.meetings); }, std::chrono::seconds(60)));
  t.threads->set(testing::ThreadGate::Mode::Start);
  shell::on_tray_menu_event(t.app, "meeting");
  ASSERT_TRUE(wait_for_notifications(1));
  EXPECT_EQ(t.notifications.shown()[0].body, kRecordingSaved);
}

TEST_F(MeetingStart, PageCommands) {
  t.host.answer_questions_with(true);
  auto started = t.host.invoke("start_meeting", {{"title", " Weekly "}});
  ASSERT_TRUE(started) << started.error();
  EXPECT_EQ(std::get<nlohmann::ordered_json>(*started)["active"], true);
  EXPECT_EQ(nlohmann::json::parse(t.requests_to("/meetings")[0].body)["title"], "Weekly");
  auto again = t.host.invoke("start_meeting", {{"title", nullptr}});
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "Kelvo is already taking notes.");
  auto stopped = t.host.invoke("stop_meeting", nlohmann::json::object());
  ASSERT_TRUE(stopped);
  EXPECT_EQ(std::get<nlohmann::ordered_json>(*stopped)["saving"], true);
  auto state = t.host.invoke("meeting_state", nlohmann::json::object());
  ASSERT_TRUE(state);
  EXPECT_EQ(std::get<nlohmann::ordered_json>(*state), std::get<nlohmann::ordered_json>(*stopped));
  ASSERT_TRUE(wait_for_notifications(1));
}

}  // namespace
}  // namespace kelvo::voice
