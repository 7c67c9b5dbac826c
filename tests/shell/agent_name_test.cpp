// The assistant's name and the settings commands that relay to the server.
#include "shell/agent_name.h"

#include <gtest/gtest.h>

#include "support/log_capture.h"
#include "support/server_app.h"

namespace kelvo::shell {
namespace {

using testing::Reply;

struct AssistantName : ::testing::Test {
  AssistantName() { t.sign_in_to(); }
  void serve_name(const std::string& name) {
    t.server.on("GET", "/desktop/config",
                Reply::json(nlohmann::json{{"agent_name", name}, {"user_name", " Ann "}}.dump()));
  }
  std::size_t statuses() {
    t.runtime.wait_idle();
    t.host.drain();
    return t.payloads("voice-status").size();
  }
  testing::ServerApp t;
};

TEST_F(AssistantName, AppliesTheTrimmedNameOnce) {
  serve_name("  Nova  ");
  refresh_agent_name(t.app);
  EXPECT_EQ(prefs_snapshot(*t.app.state).agent_name, "Nova");
  const std::size_t after_change = statuses();  // the status, and the wake-phrase reload's own
  ASSERT_GE(after_change, 1u);
  EXPECT_EQ(t.payloads("voice-status")[0]["agent_name"], "Nova");
  refresh_agent_name(t.app);  // the same name again: no reload, no status
  EXPECT_EQ(statuses(), after_change);
}

TEST_F(AssistantName, ABlankNameKeepsTheDefaultWithoutWriting) {
  serve_name("   ");
  refresh_agent_name(t.app);
  EXPECT_FALSE(prefs_snapshot(*t.app.state).agent_name);
  EXPECT_FALSE(std::filesystem::exists(t.data_dir() / "state.json"));
  EXPECT_EQ(statuses(), 0u);
  // A stored name of blanks reads as the default.
  (void)save_agent_name(*t.app.state, "  ");
  EXPECT_EQ(agent_name(*t.app.state), "Kelvo");
}

TEST_F(AssistantName, A401EndsTheSessionOnlyThroughUserInfo) {
  auto& log = testing::LogCapture::instance();
  log.clear();
  t.server.on("GET", "/desktop/config", Reply::json("{}", 401));
  refresh_agent_name(t.app);
  EXPECT_TRUE(t.app.state->current_session.get());
  EXPECT_TRUE(log.contains(log::Level::Warn, log::kApp,
                           "agent name: Your Kelvo session has ended. Please sign in again."));
  auto info = t.host.invoke("user_info", nlohmann::json::object());
  ASSERT_FALSE(info);
  EXPECT_EQ(info.error(), "Your Kelvo session has ended. Please sign in again.");
  EXPECT_FALSE(t.app.state->current_session.get());
}

TEST_F(AssistantName, UserInfoAppliesTheName) {
  serve_name(" Nova ");
  auto info = t.host.invoke("user_info", nlohmann::json::object());
  ASSERT_TRUE(info) << info.error();
  EXPECT_EQ(std::get<nlohmann::ordered_json>(*info).dump(),
            R"({"agent_name":"Nova","user_name":"Ann"})");
  EXPECT_EQ(agent_name(*t.app.state), "Nova");
}

TEST_F(AssistantName, RelayCommands) {
  t.server.on("GET", "/desktop/languages",
              Reply::json(R"({"max":3,"options":["en","de"],"languages":["en"],"extra":true})"));
  t.server.on("POST", "/desktop/languages", [](const testing::RecordedRequest& r) {
    auto sent = nlohmann::json::parse(r.body);
    return Reply::json(nlohmann::json{
        {"languages", sent["languages"]},
        {"options", {"en", "de"}},
        {"max", 3}}.dump());
  });
  t.server.on("GET", "/voice/options", Reply::json(R"({"voices":[{"id":"v1"}],"next":null})"));
  t.server.on("POST", "/voice/settings", Reply::json(R"({"saved":true})"));

  auto get = t.host.invoke("get_languages", nlohmann::json::object());
  ASSERT_TRUE(get) << get.error();
  EXPECT_EQ(std::get<nlohmann::ordered_json>(*get).dump(),
            R"({"languages":["en"],"options":["en","de"],"max":3})");
  auto set = t.host.invoke("set_languages", {{"languages", {"de", "en"}}});
  ASSERT_TRUE(set) << set.error();
  EXPECT_EQ(std::get<nlohmann::ordered_json>(*set)["languages"], nlohmann::json({"de", "en"}));

  auto options = t.host.invoke("voice_options", {{"pageToken", ""}});
  ASSERT_TRUE(options) << options.error();
  EXPECT_EQ(std::get<nlohmann::ordered_json>(*options)["voices"][0]["id"], "v1");
  EXPECT_EQ(t.requests_to("/voice/options")[0].target, "/voice/options?page_token=");

  const nlohmann::json choices = {
      {"tts_provider", "p"}, {"tts_voice", "v"}, {"eleven_voice", nullptr}};
  auto saved = t.host.invoke("save_voice", {{"choices", choices}});
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(std::get<nlohmann::ordered_json>(*saved)["saved"], true);
  EXPECT_EQ(nlohmann::json::parse(t.requests_to("/voice/settings")[0].body), choices);

  t.app.state->current_session.set(std::nullopt);
  for (const char* command :
       {"user_info", "get_languages", "voice_options", "save_voice", "preview_voice"}) {
    auto refused =
        t.host.invoke(command, {{"pageToken", ""}, {"choices", choices}, {"languages", {"en"}}});
    ASSERT_FALSE(refused) << command;
    EXPECT_EQ(refused.error(), "Sign in to Kelvo first.") << command;
  }
}

}  // namespace
}  // namespace kelvo::shell
