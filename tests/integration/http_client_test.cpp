// The HTTP layer against the loopback agent server.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "server/http/client.h"
#include "support/agent_server.h"
#include "support/http_test_access.h"

namespace kelvo::server::http {
namespace {

using namespace std::chrono_literals;
using testing::AgentServer;
using testing::BodyMode;
using testing::Reply;

// A server whose /slow sends one byte and then holds the connection.
void stall_on_slow(AgentServer& server) {
  Reply reply = Reply::streamed({"a"});
  reply.stall = true;
  server.on("GET", "/slow", reply);
}

Request get(const AgentServer& server, std::string path) {
  Request r;
  r.url = server.url() + path;
  r.timeout = 5s;
  return r;
}

TEST(HttpClient, SendsNoExpectNoAcceptEncodingAndItsUserAgent) {
  AgentServer server;
  server.on("POST", "/x", Reply::json("{}"));
  Client client(Trust::BuiltIn, "Agent/1");
  Request r = get(server, "/x");
  r.method = "POST";
  r.body = std::string(70'000, 'a');  // large enough that a client would ask to continue
  auto response = client.send(r);
  ASSERT_TRUE(response) << response.error().text;
  EXPECT_EQ(response->status, 200);
  const auto seen = server.requests().at(0);
  EXPECT_EQ(seen.header("User-Agent"), "Agent/1");
  EXPECT_FALSE(seen.header("Expect"));
  EXPECT_FALSE(seen.header("Accept-Encoding"));
  EXPECT_EQ(seen.body.size(), 70'000u);
}

TEST(HttpClient, CapsCountReceivedBytesInEveryBodyMode) {
  for (BodyMode mode : {BodyMode::Length, BodyMode::Chunked, BodyMode::CloseDelimited}) {
    SCOPED_TRACE(static_cast<int>(mode));
    AgentServer server;
    server.on("GET", "/f", Reply::pieces(mode, {std::string(600, 'a'), std::string(424, 'b')}));
    Client client;
    Request r = get(server, "/f");
    r.max_body = 1024;
    auto exact = client.send(r);
    ASSERT_TRUE(exact) << exact.error().text;
    EXPECT_EQ(exact->body.size(), 1024u);
    r.max_body = 1023;
    auto over = client.send(r);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().kind, Error::Kind::TooLarge);
  }
}

TEST(HttpClient, MultipartPartsArriveInOrder) {
  AgentServer server;
  server.on("POST", "/up", Reply::json("{}"));
  Client client;
  Request r = get(server, "/up");
  r.method = "POST";
  r.form = {{"zeta", "1", std::nullopt, std::nullopt},
            {"audio", std::string("RIFF\0\x01", 6), "a.wav", "audio/wav"},
            {"alpha", "x", std::nullopt, std::nullopt}};
  ASSERT_TRUE(client.send(r));
  const auto parts = server.requests().at(0).parts;
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[0].name, "zeta");
  EXPECT_EQ(parts[1].name, "audio");
  EXPECT_EQ(parts[1].filename, "a.wav");
  EXPECT_EQ(parts[1].content_type, "audio/wav");
  EXPECT_EQ(parts[1].content, std::string("RIFF\0\x01", 6));
  EXPECT_EQ(parts[2].name, "alpha");
}

TEST(HttpClient, DeadlineCoversTheWholeBody) {
  AgentServer server;
  stall_on_slow(server);
  Client client;
  // The body stalls after its first chunk until the client hangs up: only the deadline ends it.
  Request r = get(server, "/slow");
  r.timeout = 200ms;
  auto response = client.send(r);
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().kind, Error::Kind::TimedOut);
  EXPECT_TRUE(server.wait_for_hang_ups(1, 30s));
}

TEST(HttpClient, CancelAbandonsTheExchange) {
  AgentServer server;
  stall_on_slow(server);
  Client client;
  CancelToken token;
  // Cancels once the server holds the request, so that there is an exchange to abandon. The
  // stalled body never ends and the exchange's deadline is far off: a cancel that did not
  // abandon it would end as timed out.
  std::thread canceller([&] {
    for (int i = 0; i < 500 && server.requests().empty(); ++i) std::this_thread::sleep_for(10ms);
    token.cancel();
  });
  Request r = get(server, "/slow");
  r.timeout = 60s;
  auto response = client.send(r, &token);
  canceller.join();
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().kind, Error::Kind::Cancelled);
  EXPECT_TRUE(server.wait_for_hang_ups(1, 30s));
}

TEST(HttpClient, StreamsChunksAndStopsWhenTheSinkSaysSo) {
  AgentServer server;
  Reply reply = Reply::streamed({"one", "two", "three"}, 20ms);
  reply.stall = true;
  server.on("GET", "/s", reply);
  Client client;
  std::string seen;
  auto response = client.stream(get(server, "/s"), [&](std::string_view chunk) {
    seen += chunk;
    return seen.size() < 11;
  });
  ASSERT_TRUE(response) << response.error().text;
  EXPECT_EQ(seen, "onetwothree");
}

TEST(HttpClient, ErrorAnswersAreKeptWholeNotStreamed) {
  AgentServer server;
  server.on("GET", "/e", Reply::json(R"({"detail":"no"})", 418));
  Client client;
  int chunks = 0;
  auto response = client.stream(get(server, "/e"), [&](std::string_view) { return ++chunks > 0; });
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status, 418);
  EXPECT_EQ(response->body, R"({"detail":"no"})");
  EXPECT_EQ(chunks, 0);
}

TEST(HttpClient, FailedAnswersKeepTheirTextUpToTheErrorCapAndTheirStatusBeyondNeverStreamed) {
  for (BodyMode mode : {BodyMode::Length, BodyMode::Chunked, BodyMode::CloseDelimited})
    for (long status : {302L, 500L}) {
      SCOPED_TRACE(::testing::Message() << static_cast<int>(mode) << " " << status);
      AgentServer server;
      Reply exact = Reply::pieces(mode, {std::string(kMaxErrorBody - 1, 'a'), "b"});
      Reply over = Reply::pieces(mode, {std::string(kMaxErrorBody, 'a'), "b"});
      exact.status = over.status = static_cast<int>(status);
      server.on("GET", "/exact", exact);
      server.on("GET", "/over", over);
      Client client;
      int chunks = 0;
      const ChunkSink sink = [&](std::string_view) { return ++chunks > 0; };
      for (bool streamed : {false, true}) {
        auto sent = [&](std::string path) {
          return streamed ? client.stream(get(server, path), sink) : client.send(get(server, path));
        };
        auto kept = sent("/exact");
        ASSERT_TRUE(kept) << kept.error().text;
        EXPECT_EQ(kept->status, status);
        EXPECT_EQ(kept->body.size(), kMaxErrorBody);
        // A longer text is dropped; the status stays.
        auto too_long = sent("/over");
        ASSERT_TRUE(too_long) << too_long.error().text;
        EXPECT_EQ(too_long->status, status);
        EXPECT_EQ(too_long->body, "");
      }
      EXPECT_EQ(chunks, 0);
    }
}

TEST(HttpClient, WhatASinkThrowsEndsTheExchangeAndReachesTheCaller) {
  AgentServer server;
  server.on("GET", "/x", Reply::pieces(BodyMode::Chunked, {"a", "b"}));
  Client client;
  const ChunkSink sink = [](std::string_view) -> bool { throw std::runtime_error("sink broke"); };
  const HeadSink head = [](const Response&) { throw std::logic_error("head broke"); };
  EXPECT_THROW((void)client.stream(get(server, "/x"), sink), std::runtime_error);
  EXPECT_THROW((void)client.stream(get(server, "/x"), head, sink), std::logic_error);
  EXPECT_EQ(client.send(get(server, "/x"))->body, "ab");  // the client serves on
}

TEST(HttpClient, AClientThatCannotBeMadeFailsItsRequest) {
  AgentServer server;
  server.on("GET", "/x", Reply::text("x"));
  auto sent = ClientTestAccess::without_handles()->send(get(server, "/x"));
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().kind, Error::Kind::Failed);
  EXPECT_EQ(sent.error().text, "the HTTP client could not be created");
  EXPECT_TRUE(server.requests().empty());
}

TEST(HttpClient, RedirectsAreNotFollowedUnlessAsked) {
  AgentServer server;
  Reply moved = Reply::text("", 302);
  moved.headers = {{"Location", "/there"}};
  server.on("GET", "/here", moved);
  server.on("GET", "/there", Reply::text("arrived"));
  Client client;
  Request r = get(server, "/here");
  EXPECT_EQ(client.send(r)->status, 302);
  r.max_redirects = 10;
  EXPECT_EQ(client.send(r)->body, "arrived");
}

TEST(HttpClient, OnlyHttpAndHttps) {
  Client client;
  Request r;
  r.url = "file:///etc/passwd";
  auto response = client.send(r);
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().kind, Error::Kind::Failed);
}

TEST(HttpClient, TlsTrustsOnlyTheRootsItWasGiven) {
  auto server = AgentServer::with_tls();
  server->on("GET", "/ok", Reply::text("secure"));
  auto trusting = ClientTestAccess::trusting(AgentServer::test_ca_pem());
  auto ok = trusting->send(get(*server, "/ok"));
  ASSERT_TRUE(ok) << ok.error().text;
  EXPECT_EQ(ok->body, "secure");
  for (Trust trust : {Trust::BuiltIn, Trust::System}) {
    auto refused = Client(trust).send(get(*server, "/ok"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, Error::Kind::Failed);
  }
}

TEST(HttpClient, GoesThroughTheProxyOfTheEnvironment) {
  AgentServer proxy;
  proxy.otherwise([](const testing::RecordedRequest&) { return Reply::text("via proxy"); });
  ::setenv("http_proxy", proxy.url().c_str(), 1);
  ::unsetenv("no_proxy");
  ::unsetenv("NO_PROXY");
  Request r;
  r.url = "http://kelvo.invalid/ping";
  auto response = Client().send(r);
  ::unsetenv("http_proxy");
  ASSERT_TRUE(response) << response.error().text;
  EXPECT_EQ(response->body, "via proxy");
  EXPECT_EQ(proxy.requests().at(0).target, "http://kelvo.invalid/ping");
}

}  // namespace
}  // namespace kelvo::server::http
