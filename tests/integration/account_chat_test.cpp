// Sign-in and the chat commands, through the dispatcher, against the loopback agent server.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>

#include "server/requests/registry.h"
#include "server/session_store.h"
#include "support/agent_server.h"
#include "support/canned_agent.h"
#include "support/test_app.h"

namespace kelvo::shell {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::AgentServer;
using testing::Reply;

nlohmann::ordered_json value(const platform::CommandResult& r) {
  return std::get<nlohmann::ordered_json>(*r);
}

std::string event(const json& value) { return "data: " + value.dump() + "\n\n"; }

struct Fixture {
  Fixture() {
    t.app.timing.api.ordinary = 2s;
    t.app.timing.api.reply = 5s;
    EXPECT_FALSE(t.setup());
  }
  void sign_in_directly() {
    t.app.state->current_session.set(server::Session{server.url(), "tok"});
  }
  std::vector<testing::RecordedRequest> requests_to(const std::string& path) const {
    std::vector<testing::RecordedRequest> out;
    for (auto& r : server.requests())
      if (r.path == path) out.push_back(r);
    return out;
  }
  AgentServer server;
  testing::TestApp t;
};

TEST(SignIn, StoresTheSessionAndTellsThePages) {
  Fixture f;
  f.server.on("POST", "/auth/token", Reply::json(R"({"token":"t-1"})"));
  set_conversation(*f.t.app.state, "c-old");
  auto r = f.t.host.invoke("sign_in", json{{"serverUrl", f.server.url() + "/"},
                                           {"email", "  me@example.org \t"},
                                           {"password", " pass word "}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(value(r).dump(), json({{"server_url", f.server.url()}}).dump());
  auto sent = f.requests_to("/auth/token");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(json::parse(sent[0].body),
            json({{"email", "me@example.org"}, {"password", " pass word "}}));
  EXPECT_FALSE(sent[0].header("authorization"));
  EXPECT_EQ(server::load_session(f.t.credentials), (server::Session{f.server.url(), "t-1"}));
  const auto prefs = server::load_prefs(f.t.data_dir() / "state.json");
  EXPECT_EQ(prefs.last_server, f.server.url());
  EXPECT_FALSE(prefs.conversation_id);
  EXPECT_EQ(f.t.host.events_named("signed-in").size(), 1u);
  EXPECT_EQ(value(f.t.host.invoke("session", json::object()))["server_url"], f.server.url());
}

TEST(SignIn, RefusalsAndUnreadableReplies) {
  struct Case {
    const char* name;
    Reply reply;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"wrong password", Reply::json(R"({"detail":"bad"})", 401),
       "That email or password is incorrect."},
      {"refused with a detail", Reply::json(R"({"detail":"This account is locked."})", 403),
       "This account is locked."},
      {"no token", Reply::json(R"({"ok":true})"),
       "Can't reach Kelvo. Check your connection and try again."},
      {"not JSON", Reply::text("hello"), "Can't reach Kelvo. Check your connection and try again."},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.server.on("POST", "/auth/token", c.reply);
    auto r = f.t.host.invoke(
        "sign_in", json{{"serverUrl", f.server.url()}, {"email", "a"}, {"password", "b"}});
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), c.error) << c.name;
    EXPECT_FALSE(f.t.app.state->current_session.get()) << c.name;
    EXPECT_TRUE(f.t.host.events_named("signed-in").empty()) << c.name;
  }
  Fixture f;
  auto r = f.t.host.invoke(
      "sign_in", json{{"serverUrl", "http://example.org"}, {"email", "a"}, {"password", "b"}});
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("Use an https:// address"));
}

TEST(SignIn, AStalledReplyTimesOut) {
  Fixture f;
  f.t.app.timing.api.ordinary = 300ms;
  Reply stalled = Reply::streamed({});
  stalled.stall = true;
  f.server.on("POST", "/auth/token", stalled);
  auto r = f.t.host.invoke("sign_in",
                           json{{"serverUrl", f.server.url()}, {"email", "a"}, {"password", "b"}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Can't reach Kelvo. Check your connection and try again.");
}

TEST(Session, A401EndsTheSessionOnce) {
  Fixture f;
  ASSERT_TRUE(server::save_session(f.t.credentials, {f.server.url(), "tok"}));
  f.sign_in_directly();
  f.server.on("GET", "/api/conversations", Reply::json("{}", 401));
  const auto generation = f.t.app.computer->generation.load();
  auto r = f.t.host.invoke("conversations", json::object());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Your Kelvo session has ended. Please sign in again.");
  EXPECT_FALSE(f.t.credentials.entry(server::kCredentialService, server::kCredentialUser));
  EXPECT_EQ(f.t.host.events_named("session-expired").size(), 1u);
  EXPECT_EQ(f.t.app.computer->generation.load(), generation + 1);
  auto again = f.t.host.invoke("conversations", json::object());
  EXPECT_EQ(again.error(), "Sign in to Kelvo first.");
}

TEST(Chat, ASecondChatStopsTheFirstAndCancelsItOnTheServer) {
  Fixture f;
  f.sign_in_directly();
  f.server.on("POST", "/chat/stream", [](const testing::RecordedRequest& request) {
    const auto body = json::parse(request.body);
    if (body["message"] == "first") {
      Reply stalled = Reply::streamed({event({{"type", "status"}, {"text", "working"}})});
      stalled.stall = true;
      return stalled;
    }
    return Reply::streamed(
        {event({{"type", "done"}, {"reply", "second reply"}, {"conversation_id", "c2"}})});
  });
  f.server.otherwise([](const testing::RecordedRequest&) { return Reply::json("{}"); });

  auto first = std::async(std::launch::async, [&] {
    return f.t.host.invoke("chat", json{{"message", "first"}, {"requestId", "r-first"}}, "main",
                           60s);
  });
  for (int i = 0; i < 400 && f.requests_to("/chat/stream").empty(); ++i)
    std::this_thread::sleep_for(5ms);
  for (int i = 0; i < 400 && f.t.host.events_named("chat-progress").empty(); ++i)
    std::this_thread::sleep_for(5ms);
  // The first stream stalls until the client hangs up: it ends only because the second stopped it.
  auto second = f.t.host.invoke("chat", json{{"message", "second"}, {"requestId", "r-second"}});
  auto first_result = first.get();
  ASSERT_FALSE(first_result);
  EXPECT_EQ(first_result.error(), "Reply stopped.");
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(value(second)["reply"], "second reply");
  EXPECT_EQ(prefs_snapshot(*f.t.app.state).conversation_id, "c2");
  EXPECT_TRUE(f.server.wait_for_hang_ups(1, 30s));
  f.t.runtime.wait_idle();
  EXPECT_EQ(f.requests_to("/chat/requests/r-first/cancel").size(), 1u);
  EXPECT_TRUE(f.t.host.events_named("voice-error").empty());
}

TEST(Chat, ChecksComeBeforeTheSessionAndTheReplyClearsAMissingConversation) {
  Fixture f;
  json six = json::array();
  for (int i = 0; i < 6; ++i)
    six.push_back({{"name", "a"}, {"mime", "text/plain"}, {"data_b64", ""}});
  auto too_many = f.t.host.invoke("chat", json{{"message", "m"}, {"attachments", six}});
  ASSERT_FALSE(too_many);
  EXPECT_NE(too_many.error(), "Sign in to Kelvo first.");
  EXPECT_EQ(f.t.host.invoke("chat", json{{"message", "m"}}).error(), "Sign in to Kelvo first.");
  EXPECT_EQ(f.t.host.invoke("chat", json::object()).error(),
            "invalid args `message` for command `chat`: command chat missing required key message");

  f.sign_in_directly();
  set_conversation(*f.t.app.state, "c-old");
  f.server.on("POST", "/chat/stream",
              Reply::streamed({event({{"type", "done"}, {"reply", "hi"}})}));
  auto r = f.t.host.invoke("chat", json{{"message", "m"}, {"requestId", ""}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_FALSE(prefs_snapshot(*f.t.app.state).conversation_id);
  const auto sent = json::parse(f.requests_to("/chat/stream").at(0).body);
  EXPECT_EQ(sent["conversation_id"], "c-old");
  EXPECT_EQ(sent["request_id"].get<std::string>().size(), 36u);  // made here
}

TEST(ChatCommands, DeclineEncodesTheIdAsOneSegment) {
  Fixture f;
  f.sign_in_directly();
  f.server.otherwise([](const testing::RecordedRequest&) { return Reply::json("{}"); });
  ASSERT_TRUE(f.t.host.invoke("decline", json{{"actionId", "a/../b?c=1"}}));
  const auto requests = f.server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/api/activity/a%2F..%2Fb%3Fc%3D1/decline");
}

TEST(ChatCommands, RecordIdsRegenerateAndSelect) {
  Fixture f;
  const std::string id = "0123abcd-0123-ABCD-0123-0123456789ab";
  EXPECT_EQ(f.t.host.invoke("interrupt_chat", json{{"requestId", id.substr(1)}}).error(),
            "Invalid record identifier.");
  // Signed out: the local request still stops first.
  server::begin_request(f.t.app.state->active_request, id);
  EXPECT_EQ(f.t.host.invoke("interrupt_chat", json{{"requestId", id}}).error(),
            "Sign in to Kelvo first.");
  EXPECT_FALSE(f.t.app.state->active_request.get());

  f.sign_in_directly();
  EXPECT_EQ(f.t.host.invoke("regenerate_reply", json{{"requestId", "r"}}).error(),
            "Choose a saved conversation first.");
  set_conversation(*f.t.app.state, "c-keep");
  f.server.on("GET", "/api/conversations/" + id + "/messages", Reply::json("{}", 500));
  EXPECT_FALSE(f.t.host.invoke("select_conversation", json{{"conversationId", id}}));
  EXPECT_EQ(prefs_snapshot(*f.t.app.state).conversation_id, "c-keep");
  f.server.on("GET", "/api/conversations/" + id + "/messages", Reply::json(R"({"messages":[]})"));
  ASSERT_TRUE(f.t.host.invoke("select_conversation", json{{"conversationId", id}}));
  EXPECT_EQ(prefs_snapshot(*f.t.app.state).conversation_id, id);
}

TEST(ChatCommands, DeeplyNestedRepliesAreUnreadableReplies) {
  Fixture f;
  f.sign_in_directly();
  set_conversation(*f.t.app.state, "c1");
  auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  f.server.on("POST", "/chat/stream",
              Reply::streamed({event({{"type", "status"}, {"text", "working"}}),
                               "data: " + nested(50'000) + "\n\n"}));
  auto streamed = f.t.host.invoke("chat", json{{"message", "m"}, {"requestId", "r1"}});
  ASSERT_FALSE(streamed);
  EXPECT_EQ(streamed.error(), "Can't reach Kelvo. Check your connection and try again.");
  EXPECT_EQ(f.t.host.events_named("chat-progress").size(), 1u);

  f.server.on(
      "POST", "/chat/regenerate",
      Reply::json(R"({"reply":"r","saved":[{"id":)" + nested(100'000) + R"(,"title":"t"}]})"));
  auto regenerated = f.t.host.invoke("regenerate_reply", json{{"requestId", "r2"}});
  ASSERT_FALSE(regenerated);
  EXPECT_EQ(regenerated.error(), "Can't reach Kelvo. Check your connection and try again.");
}

TEST(ChatCommands, AFailedBackgroundCancelIsReportedOnce) {
  Fixture f;
  f.sign_in_directly();
  f.server.on("POST", "/chat/requests/r-old/cancel", Reply::json("{}", 500));
  f.server.on("POST", "/confirm", Reply::json(R"({"executed":true,"result":"ok"})"));
  server::begin_request(f.t.app.state->active_request, "r-old");
  auto r = f.t.host.invoke("confirm", json{{"actionId", "a"}, {"requestId", "r-new"}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(value(r)["executed"], true);
  f.t.runtime.wait_idle();
  const auto errors = f.t.host.events_named("voice-error");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_TRUE(
      errors[0].payload["message"].get<std::string>().starts_with("The reply stopped here"));
}

TEST(CannedAgent, SignInChatAndSignOutThroughTheDispatcher) {
  Fixture f;
  testing::install_canned_agent(f.server, {1ms, 50ms});
  ASSERT_TRUE(f.t.host.invoke(
      "sign_in", json{{"serverUrl", f.server.url()}, {"email", "x"}, {"password", "y"}}));
  auto reply = f.t.host.invoke("chat", json{{"message", "hello"}});
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_NE(value(reply)["reply"].get<std::string>().find("hello"), std::string::npos);
  EXPECT_GE(f.t.host.events_named("chat-progress").size(), 3u);
  ASSERT_TRUE(f.t.host.invoke("sign_out", json::object()));
  EXPECT_FALSE(server::load_session(f.t.credentials));
}

}  // namespace
}  // namespace kelvo::shell

namespace kelvo::shell {
namespace {

TEST(SignIn, FetchesTheAssistantNameThenPollsTheBriefs) {
  Fixture f;
  testing::install_canned_agent(f.server, {1ms, 50ms});
  ASSERT_TRUE(f.t.host.invoke(
      "sign_in", json{{"serverUrl", f.server.url()}, {"email", "x"}, {"password", "y"}}));
  computer::stop_computer_loop(*f.t.app.computer);  // the task loop would keep the runtime busy
  f.t.runtime.wait_idle();
  std::vector<std::string> after;
  for (const auto& r : f.server.requests())
    if (r.path != "/auth/token") after.push_back(r.path);
  const auto config = std::find(after.begin(), after.end(), "/desktop/config");
  const auto briefs = std::find(after.begin(), after.end(), "/notifications");
  ASSERT_NE(config, after.end());
  ASSERT_NE(briefs, after.end());
  EXPECT_LT(config, briefs);
}

}  // namespace
}  // namespace kelvo::shell
