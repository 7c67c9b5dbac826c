// The brief, settings, read-aloud and appearance commands against the canned agent.
#include <gtest/gtest.h>

#include "shell/briefs.h"
#include "support/canned_agent.h"
#include "support/server_app.h"

namespace kelvo::shell {
namespace {

using namespace std::chrono_literals;

TEST(CannedCommands, AnswerThroughThePages) {
  testing::ServerApp t;
  testing::install_canned_agent(t.server, {1ms, 1ms});
  t.sign_in_to();
  (void)set_last_seen(*t.app.state, "2020-01-01T00:00:00.000000Z");
  poll_notifications(t.app);

  auto json_of = [&](std::string name, nlohmann::json args = nlohmann::json::object()) {
    auto result = t.host.invoke(std::move(name), std::move(args));
    EXPECT_TRUE(result) << (result ? "" : result.error());
    return result ? std::get<nlohmann::ordered_json>(*result) : nlohmann::ordered_json();
  };
  EXPECT_EQ(json_of("latest_briefs")[0]["title"], "Morning brief");
  EXPECT_EQ(json_of("news_later", {{"id", "brief-1"}}), "Saved for later.");
  EXPECT_EQ(json_of("user_info").dump(), R"({"agent_name":"Kelvo","user_name":"Tester"})");
  EXPECT_EQ(json_of("get_languages")["max"], 3);
  EXPECT_TRUE(json_of("set_languages", {{"languages", {"de"}}}).contains("options"));
  EXPECT_EQ(json_of("voice_options", {{"pageToken", ""}})["voices"][0]["id"], "voice-1");
  EXPECT_EQ(json_of("save_voice", {{"choices", {{"tts_voice", "voice-1"}}}})["saved"], true);
  EXPECT_TRUE(json_of("appearance").is_object());
  auto icon = t.host.invoke("appearance_icon", {{"version", nullptr}});
  ASSERT_TRUE(icon);
  EXPECT_TRUE(std::get<platform::Bytes>(*icon).empty());

  // The canned agent has no voice: the read-aloud ends with its message.
  auto spoken = t.host.invoke("speak_text", {{"text", "Hello"}});
  ASSERT_FALSE(spoken);
  EXPECT_EQ(spoken.error(), "The canned agent has no voice.");
  auto states = t.payloads("read-aloud");
  ASSERT_EQ(states.size(), 2u);
  EXPECT_EQ(states[1]["state"], "stopped");
  for (const char* control : {"pause_speaking", "resume_speaking", "stop_speaking"})
    EXPECT_TRUE(json_of(control).is_null()) << control;
}

}  // namespace
}  // namespace kelvo::shell
