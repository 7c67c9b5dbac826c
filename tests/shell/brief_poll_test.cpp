// The brief poll, the announcement and the brief panel's commands against the loopback server.
#include <gtest/gtest.h>

#include <thread>

#include "shell/briefs.h"
#include "support/log_capture.h"
#include "support/mp3_fixture.h"
#include "support/server_app.h"
#include "voice/playback.h"

namespace kelvo::shell {
namespace {

using testing::RecordedRequest;
using testing::Reply;

constexpr std::string_view kNow = "2025-03-04T12:00:00.000000Z";

nlohmann::json notice(std::string id, std::string at, std::string kind = "brief") {
  return {{"id", id}, {"kind", kind}, {"title", "T" + id}, {"text", "X" + id}, {"at", at}};
}

struct BriefPoll : ::testing::Test {
  BriefPoll() {
    t.sign_in_to();
    t.app.timing.clock = [] {
      return std::chrono::system_clock::time_point(*base::parse_rfc3339(kNow));
    };
  }
  void serve(nlohmann::json items) {
    t.server.on("GET", "/notifications", Reply::json(items.dump()));
  }
  std::vector<std::string> kept() {
    std::vector<std::string> out;
    for (const auto& n : t.app.state->recent_briefs.get()) out.push_back(n.id);
    return out;
  }
  testing::ServerApp t;
};

TEST_F(BriefPoll, FirstPollStartsTheCursorAtNow) {
  serve({notice("old", "2025-03-04T11:59:59Z"), notice("new", "2025-03-04T12:00:00.000001Z")});
  poll_notifications(t.app);
  auto polls = t.requests_to("/notifications");
  ASSERT_EQ(polls.size(), 1u);
  EXPECT_EQ(polls[0].target, "/notifications?since=2025-03-04T12%3A00%3A00.000000Z");
  EXPECT_EQ(kept(), (std::vector<std::string>{"new"}));
  EXPECT_EQ(prefs_snapshot(*t.app.state).last_seen, "2025-03-04T12:00:00.000001Z");
  EXPECT_EQ(t.notifications.shown(),
            (std::vector<platform::fake::FakeNotifications::Shown>{{"Tnew", "Xnew"}}));
  t.host.drain();
  auto briefs = t.payloads("brief");
  ASSERT_EQ(briefs.size(), 1u);
  EXPECT_EQ(briefs[0]["id"], "new");

  // The same items again: nothing new, nothing shown, the cursor stays.
  poll_notifications(t.app);
  EXPECT_EQ(t.notifications.shown().size(), 1u);
  EXPECT_EQ(prefs_snapshot(*t.app.state).last_seen, "2025-03-04T12:00:00.000001Z");
}

TEST_F(BriefPoll, KeepsTheFiveNewestNewestFirst) {
  (void)set_last_seen(*t.app.state, "2025-03-04T10:00:00.000000Z");
  nlohmann::json six = nlohmann::json::array();
  for (int i = 6; i >= 1; --i)
    six.push_back(notice(std::to_string(i), fmt::format("2025-03-04T11:5{}:00Z", i)));
  serve(six);
  poll_notifications(t.app);
  EXPECT_EQ(kept(), (std::vector<std::string>{"6", "5", "4", "3", "2"}));
  ASSERT_EQ(t.notifications.shown().size(), 1u);
  EXPECT_EQ(t.notifications.shown()[0].title, "6 new from Kelvo");

  auto listed = t.host.invoke("latest_briefs", nlohmann::json::object());
  ASSERT_TRUE(listed);
  const auto& json = std::get<nlohmann::ordered_json>(*listed);
  ASSERT_EQ(json.size(), 5u);
  EXPECT_EQ(json[0]["id"], "6");

  // Three kept from before and four new: the four new ones, then the newest old one.
  t.app.state->recent_briefs.set({});
  (void)set_last_seen(*t.app.state, "2025-03-04T10:00:00.000000Z");
  serve({notice("a", "2025-03-04T10:01:00Z"), notice("b", "2025-03-04T10:02:00Z"),
         notice("c", "2025-03-04T10:03:00Z")});
  poll_notifications(t.app);
  serve({notice("d", "2025-03-04T10:04:00Z"), notice("e", "2025-03-04T10:05:00Z"),
         notice("f", "2025-03-04T10:06:00Z"), notice("g", "2025-03-04T10:07:00Z")});
  poll_notifications(t.app);
  EXPECT_EQ(kept(), (std::vector<std::string>{"g", "f", "e", "d", "c"}));
}

TEST_F(BriefPoll, FailuresLeaveTheCursor) {
  (void)set_last_seen(*t.app.state, "2025-03-04T10:00:00.000000Z");
  t.server.on("GET", "/notifications", Reply::json("{\"not\": \"a list\"}"));
  poll_notifications(t.app);
  EXPECT_EQ(prefs_snapshot(*t.app.state).last_seen, "2025-03-04T10:00:00.000000Z");
  EXPECT_TRUE(t.app.state->current_session.get());

  t.server.on("GET", "/notifications", Reply::json("{}", 401));
  poll_notifications(t.app);
  EXPECT_FALSE(t.app.state->current_session.get());
  t.host.drain();
  EXPECT_EQ(t.payloads("session-expired").size(), 1u);
  EXPECT_TRUE(t.notifications.shown().empty());

  poll_notifications(t.app);  // signed out: no request
  EXPECT_EQ(t.requests_to("/notifications").size(), 2u);
}

TEST_F(BriefPoll, AFailedNotificationStillDeliversTheItems) {
  auto& log = testing::LogCapture::instance();
  log.clear();
  (void)set_last_seen(*t.app.state, "2025-03-04T10:00:00.000000Z");
  serve({notice("a", "2025-03-04T11:59:00Z")});
  t.notifications.fail_with("no notification service");
  poll_notifications(t.app);
  EXPECT_TRUE(log.contains(log::Level::Warn, log::kApp, "notification: no notification service"));
  EXPECT_EQ(kept(), (std::vector<std::string>{"a"}));
  EXPECT_EQ(prefs_snapshot(*t.app.state).last_seen, "2025-03-04T11:59:00.000000Z");
}

TEST_F(BriefPoll, AnImportantNewsItemIsAnnouncedOnceTheProgramHasRun) {
  (void)set_last_seen(*t.app.state, "2025-03-04T10:00:00.000000Z");
  (void)set_conversation(*t.app.state, std::string("c-old"));
  nlohmann::json item = notice("n1", "2025-03-04T11:59:00Z", "news_alert");
  item["speak"] = true;
  item["prompt"] = "Say it";
  item["impact"] = 3;
  serve({item});
  t.server.on("POST", "/api/news/n1/announce",
              Reply::json(R"({"conversation_id":"c-new","text":"Big news"})"));
  t.server.on("POST", "/voice/speak",
              Reply::pieces(testing::BodyMode::Length, {"MP3"}, "audio/mpeg"));

  // The last second of the program's first two minutes, then their end.
  const auto now = std::chrono::steady_clock::time_point(std::chrono::hours(5));
  t.app.timing.steady = [now] { return now; };
  t.app.start_instant = now - std::chrono::milliseconds(119'999);
  poll_notifications(t.app);
  t.runtime.wait_idle();
  EXPECT_TRUE(t.requests_to("/api/news/n1/announce").empty());

  (void)set_last_seen(*t.app.state, "2025-03-04T10:00:00.000000Z");
  t.app.start_instant = now - std::chrono::seconds(120);
  poll_notifications(t.app);
  t.runtime.wait_idle();
  auto announced = t.requests_to("/api/news/n1/announce");
  ASSERT_EQ(announced.size(), 1u);
  EXPECT_EQ(announced[0].body, R"({"conversation_id":"c-old"})");
  EXPECT_EQ(prefs_snapshot(*t.app.state).conversation_id, "c-new");
  EXPECT_EQ(t.requests_to("/voice/speak")[0].body, R"({"text":"Big news"})");
  std::vector<std::uint8_t> spoken;
  for (auto& c : t.voice_commands())
    if (auto* s = std::get_if<voice::command::SpeakAudio>(&c)) spoken = s->audio;
  EXPECT_EQ(spoken, (std::vector<std::uint8_t>{'M', 'P', '3'}));
}

TEST_F(BriefPoll, NewsIsNotAnnouncedWhileTheVoiceSideIsUnavailable) {
  auto voice = voice::start_voice_thread(t.app, server::VoiceMode::Push, std::nullopt);
  ASSERT_TRUE(voice);
  t.app.voice = *voice;
  // Something is read aloud: the voice side is not free.
  voice::send_voice_command(*voice, voice::command::ReadingAloud{true});
  for (int i = 0; i < 300 && voice->available->load(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_FALSE(voice->available->load());
  (void)set_last_seen(*t.app.state, "2025-03-04T10:00:00.000000Z");
  (void)set_conversation(*t.app.state, std::string("c-old"));
  nlohmann::json item = notice("n1", "2025-03-04T11:59:00Z", "news_alert");
  item["speak"] = true;
  item["prompt"] = "Say it";
  serve({item});
  t.server.on("POST", "/api/news/n1/announce",
              Reply::json(R"({"conversation_id":"c-new","text":"Big news"})"));
  t.app.start_instant = std::chrono::steady_clock::now() - std::chrono::minutes(10);
  poll_notifications(t.app);
  t.runtime.wait_idle();
  EXPECT_TRUE(t.requests_to("/api/news/n1/announce").empty());
  EXPECT_TRUE(t.requests_to("/voice/speak").empty());
  EXPECT_EQ(prefs_snapshot(*t.app.state).conversation_id, "c-old");
  EXPECT_EQ(kept(), (std::vector<std::string>{"n1"}));  // the item itself still arrives
}

TEST_F(BriefPoll, ARefusedAnnouncementOnlyLogs) {
  auto& log = testing::LogCapture::instance();
  log.clear();
  server::Notice n;
  n.id = "n1";
  t.server.on("POST", "/api/news/n1/announce", Reply::json("{}", 401));
  announce_news(t.app, n);
  EXPECT_TRUE(t.app.state->current_session.get());
  EXPECT_TRUE(log.contains(log::Level::Warn, log::kApp,
                           "news announce: Your Kelvo session has ended. Please sign in again."));
}

TEST_F(BriefPoll, NewsLater) {
  t.server.on("POST", "/api/news/n 1/status",
              Reply::json(R"({"message":"Saved for later.","extra":1})"));
  auto done = t.host.invoke("news_later", {{"id", "n 1"}});
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(std::get<nlohmann::ordered_json>(*done), "Saved for later.");
  const auto sent = t.requests_to("/api/news/n 1/status");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].target, "/api/news/n%201/status");
  EXPECT_EQ(sent[0].body, R"({"status":"later"})");

  t.server.on("POST", "/api/news/n2/status", Reply::json(R"({"ok":true})"));
  auto undecodable = t.host.invoke("news_later", {{"id", "n2"}});
  ASSERT_FALSE(undecodable);
  EXPECT_EQ(undecodable.error(), "Can't reach Kelvo. Check your connection and try again.");

  t.app.state->current_session.set(std::nullopt);
  const auto before = t.server.requests().size();
  auto signed_out = t.host.invoke("news_later", {{"id", "n1"}});
  ASSERT_FALSE(signed_out);
  EXPECT_EQ(signed_out.error(), "Sign in to Kelvo first.");
  EXPECT_EQ(t.server.requests().size(), before);
}

}  // namespace
}  // namespace kelvo::shell
