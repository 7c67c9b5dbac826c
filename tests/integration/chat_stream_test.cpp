// The streamed chat reply against the loopback agent server.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <thread>

#include "app/app.h"
#include "app/chat.h"
#include "server/chat_stream.h"
#include "server/requests/registry.h"
#include "support/agent_server.h"
#include "support/http_test_access.h"
#include "support/test_app.h"

namespace kelvo::server {
namespace {

using namespace std::chrono_literals;
using testing::AgentServer;
using testing::Reply;

class ChatStream : public ::testing::Test {
 protected:
  ChatStream() {
    app_.state =
        std::make_unique<app::AppState>(t_.data_dir() / "state.json", std::nullopt, Prefs{});
  }

  std::expected<ChatReply, ApiError> chat(const std::string& id = "r1",
                                          const http::CancelToken* cancel = nullptr) {
    return stream_chat(testing::test_api_client(server_.url()), {"hello", "c0", {}, {}}, id,
                       app::chat_stream_sink(app_), cancel);
  }
  std::vector<nlohmann::ordered_json> progress() const {
    std::vector<nlohmann::ordered_json> out;
    for (const auto& e : host_.events_named("chat-progress")) out.push_back(e.payload);
    return out;
  }
  std::optional<std::string> conversation() const {
    return app::prefs_snapshot(*app_.state).conversation_id;
  }

  testing::TestApp t_;
  platform::fake::FakeShellHost& host_ = t_.host;
  app::App& app_ = t_.app;
  AgentServer server_;
};

TEST_F(ChatStream, ForwardsProgressSavesTheConversationAndEndsWithTheReply) {
  server_.on(
      "POST", "/chat/stream",
      Reply::streamed(
          {"data: {\"type\":\"conversation\",\"conversation_id\":\"c9\"}\n\ndata: {\"type\":\"te",
           "xt\",\"delta\":\"Hi\"}\r\n\r\ndata: 5\n\n",
           "data: {\"type\":\"done\",\"reply\":\"Hi\",\"conversation_id\":\"c9\"}\n\ndata: "
           "6\n\n"}));
  begin_request(app_.state->active_request, "r1");
  auto reply = chat();
  ASSERT_TRUE(reply) << reply.error().text;
  EXPECT_EQ(write_record_text(*reply),
            R"({"reply":"Hi","conversation_id":"c9","pending_action":null})");
  EXPECT_EQ(conversation(), "c9");
  const auto events = progress();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].dump(),
            R"({"request_id":"r1","event":{"conversation_id":"c9","type":"conversation"}})");
  EXPECT_EQ(events[1]["event"]["delta"], "Hi");
  EXPECT_EQ(events[2]["event"], 5);
  const auto body = nlohmann::json::parse(server_.requests().at(0).body);
  EXPECT_EQ(body, nlohmann::json::parse(
                      R"({"message":"hello","conversation_id":"c0","request_id":"r1"})"));
}

TEST_F(ChatStream, ByteByByteOnTheWireGivesTheSameEvents) {
  const std::string body =
      "data: {\"type\":\"conversation\",\"conversation_id\":\"c9\"}\r\n\r\ndata: [1,\ndata: 2]\n\n"
      "data: {\"type\":\"done\",\"reply\":\"Hi\"}\n\n";
  std::vector<std::string> bytes;
  for (char c : body) bytes.emplace_back(1, c);
  begin_request(app_.state->active_request, "r1");
  server_.on("POST", "/chat/stream", Reply::streamed({body}));
  ASSERT_EQ(chat()->reply, "Hi");
  server_.on("POST", "/chat/stream", Reply::streamed(bytes));
  ASSERT_EQ(chat()->reply, "Hi");
  const auto events = progress();
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0], events[2]);
  EXPECT_EQ(events[1], events[3]);
  EXPECT_EQ(events[1]["event"].dump(), "[1,2]");
}

TEST_F(ChatStream, DropsProgressOfARequestThatIsNotCurrent) {
  server_.on("POST", "/chat/stream",
             Reply::streamed({"data: {\"type\":\"conversation\",\"conversation_id\":\"c9\"}\n\n",
                              "data: {\"type\":\"done\",\"reply\":\"late\"}\n\n"}));
  begin_request(app_.state->active_request, "newer");
  EXPECT_EQ(chat("r1")->reply, "late");  // run_cancellable is the one to drop it
  EXPECT_TRUE(progress().empty());
  EXPECT_EQ(conversation(), std::nullopt);
}

TEST_F(ChatStream, EndingsAndErrors) {
  const struct {
    std::vector<std::string> pieces;
    int status;
    ApiError error;
  } cases[] = {
      {{"data: 1\n\n", "data: {\"type\":\"done\",\"reply\":\"x\"}"},
       200,
       ApiError::network("Reply stream ended early; no action was retried.")},
      {{"data: {\"type\":\"done\"}\n\n"}, 200, ApiError::network("Invalid final reply")},
      {{"data: 1\n\ndata: [oops]\n\n"}, 200, ApiError::network("Invalid stream event")},
      {{"data: " + std::string(50'000, '[') + std::string(50'000, ']') + "\n\n"},
       200,
       ApiError::network("Invalid stream event")},
      {{"data: {\"type\":\"error\",\"status\":429,\"detail\":\"Slow down.\"}\n\n"},
       200,
       ApiError::refusal("Slow down.", 429)},
      {{"data: {\"type\":\"error\"}\n\n"},
       200,
       ApiError::refusal("The request could not finish.", 502)},
      {{"data: {\"type\":\"error\",\"status\":-1,\"detail\":\"\"}\n\n"},
       200,
       ApiError::refusal("", 502)},
      {{"data: {\"type\":\"error\",\"status\":4.5}\n\n"},
       200,
       ApiError::refusal("The request could not finish.", 502)},
      {{"data: {\"type\":\"error\",\"status\":\"429\",\"detail\":7}\n\n"},
       200,
       ApiError::refusal("The request could not finish.", 502)},
      {{"data: {\"type\":\"error\",\"status\":70000}\n\n"},
       200,
       ApiError::refusal("The request could not finish.", 4464)},
      {{"{\"detail\":\"x\"}"}, 401, ApiError::session_expired()},
      {{"{\"detail\":\"Busy.\"}"}, 503, ApiError::refusal("Busy.", 503)},
  };
  begin_request(app_.state->active_request, "r1");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pieces[0]);
    Reply reply = Reply::streamed(c.pieces);
    reply.status = c.status;
    server_.on("POST", "/chat/stream", reply);
    EXPECT_EQ(chat(), std::unexpected(c.error));
  }
  ASSERT_EQ(progress().size(), 1u);  // only the first case's event: a bad chunk forwards nothing
}

TEST_F(ChatStream, StopsAtEightMillionBytes) {
  const std::string done = "data: {\"type\":\"done\",\"reply\":\"big\"}\n\n";
  std::string body(kMaxStreamBytes - done.size() - 2, ':');
  body += "\n\n" + done;
  std::vector<std::string> pieces;
  for (std::size_t at = 0; at < body.size(); at += 65'536)
    pieces.push_back(body.substr(at, 65'536));
  begin_request(app_.state->active_request, "r1");
  server_.on("POST", "/chat/stream", Reply::streamed(pieces));
  EXPECT_EQ(chat()->reply, "big");
  pieces.insert(pieces.begin(), ":");
  server_.on("POST", "/chat/stream", Reply::streamed(pieces));
  EXPECT_EQ(chat(), std::unexpected(ApiError::refusal("Reply stream is too large.", 413)));
}

// The stalled stream never ends on its own: it ends only because the newer request stopped
// it, and the client hung up on the server.
TEST_F(ChatStream, ANewerRequestStopsAStalledStream) {
  Reply stalled = Reply::streamed({"data: {\"type\":\"text\",\"delta\":\"a\"}\n\n"});
  stalled.stall = true;
  server_.on("POST", "/chat/stream", stalled);
  begin_request(app_.state->active_request, "r1");
  auto running = std::async(std::launch::async, [&] {
    return run_cancellable<ChatReply>(
        app_.state->active_request, "r1",
        [&](const http::CancelToken& token) { return chat("r1", &token); });
  });
  for (int i = 0; i < 500 && progress().empty(); ++i) std::this_thread::sleep_for(2ms);
  ASSERT_EQ(progress().size(), 1u);
  EXPECT_EQ(begin_request(app_.state->active_request, "r2"), "r1");
  EXPECT_EQ(running.get(), std::unexpected(ApiError::refusal("Reply stopped.", 409)));
  EXPECT_TRUE(server_.wait_for_hang_ups(1, 30s));
}

}  // namespace
}  // namespace kelvo::server
