// The canned agent answers every request in forms the client reads.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/app.h"
#include "app/chat.h"
#include "server/api/endpoints.h"
#include "server/chat_stream.h"
#include "server/requests/registry.h"
#include "support/canned_agent.h"
#include "support/http_test_access.h"
#include "support/test_app.h"

namespace kelvo::server {
namespace {

using namespace std::chrono_literals;

TEST(CannedAgent, AnswersInFormsTheClientReads) {
  testing::AgentServer server;
  testing::install_canned_agent(server, {1ms, 1ms});
  const ApiClient client = testing::test_api_client(server.url());
  EXPECT_TRUE(request_token(client, "anyone@example.com", "anything"));
  // The pages read these two through unchanged: an object holding the list, never a bare list.
  EXPECT_TRUE(list_conversations(client).value().at("conversations").is_array());
  EXPECT_TRUE(conversation_messages(client, "conv-1").value().at("messages").is_array());
  EXPECT_EQ(poll_notices(client, "2026-01-01T00:00:00Z").value().size(), 1u);
  EXPECT_EQ(fetch_desktop_config(client).value(), (UserInfo{"Kelvo", "Tester"}));
  EXPECT_TRUE(get_languages(client));
  EXPECT_TRUE(set_languages(client, {"de"}));
  EXPECT_TRUE(post_regenerate(client, "conv-1", "r"));
  EXPECT_TRUE(post_confirm(client, "a", std::nullopt, "r"));
  EXPECT_TRUE(decline_action(client, "a"));
  EXPECT_TRUE(cancel_request_on_server(client, "r"));
  EXPECT_TRUE(announce_news(client, "n", std::nullopt));
  EXPECT_TRUE(news_later(client, "n"));
  EXPECT_TRUE(voice_options(client, ""));
  EXPECT_TRUE(post_voice_turn(client, "RIFF", "r", true, std::nullopt));
  EXPECT_TRUE(start_meeting(client, std::nullopt));
  EXPECT_TRUE(upload_meeting_audio(client, "meeting-1", "RIFF", "a.wav", "mic", 0));
  EXPECT_TRUE(finish_meeting(client, "meeting-1"));
  EXPECT_TRUE(check_in_device(client, {"key", "host", "Debian 12", false, false}));
  EXPECT_TRUE(poll_tasks(client, "key").value().tasks.empty());
  EXPECT_TRUE(report_task(client, "t", {"key", "done", std::nullopt, std::nullopt}));

  testing::TestApp t;
  app::App& app = t.app;
  auto& host = t.host;
  app.state = std::make_unique<app::AppState>(t.data_dir() / "state.json", std::nullopt, Prefs{});
  begin_request(app.state->active_request, "r1");
  auto reply =
      stream_chat(client, {"hello", std::nullopt, {}, {}}, "r1", app::chat_stream_sink(app));
  ASSERT_TRUE(reply) << reply.error().text;
  EXPECT_NE(reply->reply.find("hello"), std::string::npos);
  EXPECT_GE(host.events_named("chat-progress").size(), 3u);
  EXPECT_EQ(app::prefs_snapshot(*app.state).conversation_id, "conv-1");
}

}  // namespace
}  // namespace kelvo::server
