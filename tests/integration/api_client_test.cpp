// The agent-server client and its endpoints against the loopback agent server.
#include <gtest/gtest.h>

#include "server/api/endpoints.h"
#include "support/agent_server.h"
#include "support/http_test_access.h"

namespace kelvo::server {
namespace {

using namespace std::chrono_literals;
using testing::AgentServer;
using testing::BodyMode;
using testing::Reply;
using testing::test_api_client;

TEST(ApiClient, SendsItsUserAgentAndABearerOnlyForAToken) {
  AgentServer server;
  server.on("GET", "/api/conversations", Reply::json(R"([{"id":"c"}])"));
  ASSERT_EQ(list_conversations(test_api_client(server.url() + "/", "t0k")).value(),
            nlohmann::json::parse(R"([{"id":"c"}])"));
  ASSERT_TRUE(list_conversations(test_api_client(server.url(), "")));
  const auto seen = server.requests();
  EXPECT_EQ(seen[0].target, "/api/conversations");
  EXPECT_EQ(seen[0].header("User-Agent"), "KelvoDesktop/0.2.41");
  EXPECT_EQ(seen[0].header("Authorization"), "Bearer t0k");
  EXPECT_EQ(seen[1].header("User-Agent"), "KelvoDesktop/0.2.41");
  EXPECT_FALSE(seen[1].header("Authorization"));
}

TEST(ApiClient, SortsAnswersIntoErrors) {
  AgentServer server;
  server.on("GET", "/a", Reply::json(R"({"detail":"server words"})", 401));
  server.on("GET", "/b", Reply::json(R"({"detail":"Too many."})", 429));
  server.on("GET", "/c", Reply::text("not json"));
  server.on("GET", "/d", Reply::text("\xFF oops ", 500));
  server.on("POST", "/chat/requests/r1/cancel", Reply::text(""));
  Reply broken = Reply::streamed({R"({"detail":"half)"});
  broken.status = 500;
  broken.close_early = true;
  server.on("GET", "/e", broken);
  const ApiClient client = test_api_client(server.url());
  EXPECT_EQ(get_json(client, "/a"), std::unexpected(ApiError::session_expired()));
  EXPECT_EQ(get_json(client, "/b"), std::unexpected(ApiError::refusal("Too many.", 429)));
  auto not_json = get_json(client, "/c");
  ASSERT_FALSE(not_json);
  EXPECT_EQ(not_json.error().kind, ApiError::Kind::Network);
  EXPECT_TRUE(not_json.error().text.starts_with("unexpected reply: "));
  EXPECT_EQ(get_json(client, "/d"), std::unexpected(ApiError::refusal("\xEF\xBF\xBD oops", 500)));
  EXPECT_EQ(get_json(client, "/e"),
            std::unexpected(ApiError::refusal("Kelvo returned an error (500).", 500)));
  auto cancel = cancel_request_on_server(client, "r1");  // the reply must be JSON even unused
  ASSERT_FALSE(cancel);
  EXPECT_EQ(cancel.error().kind, ApiError::Kind::Network);
}

TEST(ApiClient, OnlyA2xxIsASuccess) {
  AgentServer server;
  Reply moved = Reply::json(R"({"ok":true})", 302);
  moved.headers = {{"Location", "/login"}};
  server.on("GET", "/api/conversations", moved);
  Reply found = Reply::text("Found. Redirecting to /login", 302);
  found.headers = {{"Location", "/login"}};
  server.on("POST", "/voice/speak", found);
  server.on("GET", "/appearance/icon", found);
  server.on("GET", "/login", Reply::json("[]"));
  const ApiClient client = test_api_client(server.url());
  EXPECT_EQ(list_conversations(client), std::unexpected(ApiError::refusal(R"({"ok":true})", 302)));
  const auto refused = std::unexpected(ApiError::refusal("Found. Redirecting to /login", 302));
  EXPECT_EQ(fetch_speech(client, "hi"), refused);
  EXPECT_EQ(download_capped(client, appearance_icon_path("1"), kIconCap), refused);
  for (const auto& seen : server.requests()) EXPECT_NE(seen.path, "/login");
}

TEST(ApiClient, AFailedAnswerTooLongToKeepGivesItsStatus) {
  AgentServer server;
  const std::string huge(5'000'000, 'x');
  for (const auto& [path, status] :
       {std::pair{"/voice/speak", 500}, {"/appearance/icon", 502}, {"/desktop/config", 401}}) {
    // Valid JSON whose "detail" could only be read by holding the whole body.
    Reply reply =
        Reply::pieces(BodyMode::Length, {R"({"detail":"held whole","pad":")", huge, R"("})"});
    reply.status = status;
    server.on(path == std::string("/voice/speak") ? "POST" : "GET", path, reply);
  }
  const ApiClient client = test_api_client(server.url());
  EXPECT_EQ(fetch_speech(client, "hi"),
            std::unexpected(ApiError::refusal("Kelvo returned an error (500).", 500)));
  EXPECT_EQ(download_capped(client, appearance_icon_path("1"), kIconCap),
            std::unexpected(ApiError::refusal("Kelvo returned an error (502).", 502)));
  EXPECT_EQ(fetch_desktop_config(client), std::unexpected(ApiError::session_expired()));
}

TEST(ApiClient, ASuccessPastTheDefaultCapIsNoReply) {
  AgentServer server;
  server.on("POST", "/voice/speak",
            Reply::pieces(BodyMode::Chunked, {std::string(http::kDefaultMaxBody, 'a'), "b"}));
  auto speech = fetch_speech(test_api_client(server.url(), "tok", 30s), "hi");
  ASSERT_FALSE(speech);
  EXPECT_EQ(speech.error().kind, ApiError::Kind::Network);
}

TEST(ApiClient, SignInRefusalIsNotAnEndedSession) {
  AgentServer server;
  server.on("POST", "/auth/token", Reply::json(R"({"detail":"bad"})", 401));
  EXPECT_EQ(request_token(test_api_client(server.url(), "old"), "a@b.example", "pw"),
            std::unexpected(ApiError::refusal("That email or password is incorrect.", 401)));
  const auto seen = server.requests().at(0);
  EXPECT_FALSE(seen.header("Authorization"));
  EXPECT_EQ(nlohmann::json::parse(seen.body),
            (nlohmann::json{{"email", "a@b.example"}, {"password", "pw"}}));
}

TEST(ApiClient, TimesOutOnTheInjectedDeadline) {
  AgentServer server;
  // The answer never comes: the request fails at its deadline, and hangs up.
  Reply slow = Reply::json("{}");
  slow.chunks[0].delay = std::chrono::hours(1);  // until the client hangs up
  server.on("GET", "/desktop/config", slow);
  auto info = fetch_desktop_config(test_api_client(server.url(), "t", 150ms));
  ASSERT_FALSE(info);
  EXPECT_EQ(info.error().kind, ApiError::Kind::Network);
  EXPECT_TRUE(server.wait_for_hang_ups(1, 30s));
}

TEST(ApiClient, DownloadCappedAcceptsTheCapAndRefusesOneByteMore) {
  for (BodyMode mode : {BodyMode::Length, BodyMode::Chunked, BodyMode::CloseDelimited}) {
    SCOPED_TRACE(static_cast<int>(mode));
    AgentServer server;
    server.on("GET", "/appearance/icon",
              Reply::pieces(mode, {std::string(kIconCap - 1, 'a'), "b"}));
    const ApiClient client = test_api_client(server.url());
    auto exact = download_capped(client, appearance_icon_path("3"), kIconCap);
    ASSERT_TRUE(exact) << exact.error().text;
    EXPECT_EQ(exact->size(), kIconCap);
    EXPECT_EQ(download_capped(client, appearance_icon_path("3"), kIconCap - 1),
              std::unexpected(ApiError::refusal("This file is larger than Kelvo allows.", 413)));
    EXPECT_EQ(server.requests().at(0).target, "/appearance/icon?v=3");
  }
}

TEST(ApiClient, AnErrorPageOverTheErrorCapKeepsItsStatus) {
  for (int status : {404, 502}) {
    AgentServer server;
    server.on("GET", "/desktop/config", Reply::text(std::string(40'000, '<'), status));
    auto info = fetch_desktop_config(test_api_client(server.url()));
    ASSERT_FALSE(info);
    EXPECT_EQ(info.error(),
              ApiError::refusal(server_error_text(static_cast<std::uint16_t>(status), ""),
                                static_cast<std::uint16_t>(status)));
  }
}

TEST(ApiClient, VoiceTurnSendsItsPartsInOrder) {
  AgentServer server;
  server.on("POST", "/voice/turn", Reply::json(R"({"transcript":"t","reply":"r"})"));
  const ApiClient client = test_api_client(server.url());
  ASSERT_TRUE(post_voice_turn(client, "RIFF", "req-1", false, std::nullopt));
  ASSERT_TRUE(post_voice_turn(client, "RIFF", "req-2", true, "conv"));
  const auto requests = server.requests();
  const auto& parts = requests.at(0).parts;
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[0].name, "audio");
  EXPECT_EQ(parts[0].filename, "utterance.wav");
  EXPECT_EQ(parts[0].content_type, "audio/wav");
  EXPECT_EQ(parts[0].content, "RIFF");
  EXPECT_EQ(parts[1].name, "request_id");
  EXPECT_EQ(parts[1].content, "req-1");
  EXPECT_EQ(parts[2].name, "speak");
  EXPECT_EQ(parts[2].content, "false");
  const auto& more = requests.at(1).parts;
  ASSERT_EQ(more.size(), 4u);
  EXPECT_EQ(more[2].content, "true");
  EXPECT_EQ(more[3].name, "conversation_id");
  EXPECT_EQ(more[3].content, "conv");
}

TEST(ApiClient, IdsTravelAsOneEncodedSegment) {
  AgentServer server;
  server.on("POST", "/api/runs/a/../b/cancel", Reply::json(R"({"ok":true})"));
  const ApiClient client = test_api_client(server.url());
  EXPECT_EQ(cancel_run(client, "a/../b").value(), nlohmann::json::parse(R"({"ok":true})"));
  EXPECT_EQ(server.requests().at(0).target, "/api/runs/a%2F..%2Fb/cancel");
  EXPECT_EQ(decline_action(client, ".."),
            std::unexpected(ApiError::refusal("Kelvo can't send a request for that item.", 400)));
  EXPECT_EQ(server.requests().size(), 1u);  // a refused id is never sent
}

TEST(ApiClient, TaskPollAndReport) {
  AgentServer server;
  server.on("GET", "/desktop/tasks",
            Reply::json(R"({"tasks":[{"id":"t1","kind":"shell","args":{"c":"ls"}}]})"));
  server.on("POST", "/desktop/tasks/t1", Reply::text("", 204));
  const ApiClient client = test_api_client(server.url());
  auto tasks = poll_tasks(client, "k y");
  ASSERT_TRUE(tasks) << tasks.error().text;
  EXPECT_EQ(tasks->tasks.at(0).args, nlohmann::json::parse(R"({"c":"ls"})"));
  ASSERT_TRUE(
      report_task(client, "t1",
                  {"k", "done", TaskReport::Outcome{"out", std::nullopt, nullptr}, std::nullopt}));
  const auto seen = server.requests();
  EXPECT_EQ(seen[0].target, "/desktop/tasks?device_key=k%20y&wait=20");
  EXPECT_EQ(seen[1].body,
            R"({"data":null,"device_key":"k","exit_code":null,"output":"out","status":"done"})");
}

TEST(ApiClient, MeetingAudioForm) {
  AgentServer server;
  server.on("POST", "/meetings/m1/audio", Reply::text("", 202));
  ASSERT_TRUE(upload_meeting_audio(test_api_client(server.url()), "m1", "WAV", "chunk-3.wav", "mic",
                                   12.34));
  const auto parts = server.requests().at(0).parts;
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[0].filename, "chunk-3.wav");
  EXPECT_EQ(parts[1].content, "mic");
  EXPECT_EQ(parts[2].name, "offset_s");
  EXPECT_EQ(parts[2].content, "12.3");
}

TEST(ApiClient, TlsAgainstAnAuthorityTheClientTrusts) {
  auto server = AgentServer::with_tls();
  server->on("GET", "/desktop/languages",
             Reply::json(R"({"languages":["en"],"options":["en","fr"],"max":2})"));
  auto trusting = server::http::ClientTestAccess::trusting(AgentServer::test_ca_pem());
  auto languages = get_languages(test_api_client(server->url(), "t", 5s, trusting));
  ASSERT_TRUE(languages) << languages.error().text;
  EXPECT_EQ(write_record_text(*languages), R"({"languages":["en"],"options":["en","fr"],"max":2})");
  auto refused = get_languages(test_api_client(server->url()));  // the built-in roots only
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, ApiError::Kind::Network);
}

}  // namespace
}  // namespace kelvo::server
