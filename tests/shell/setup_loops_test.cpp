// The brief and assistant-name loops that set-up starts.
#include <gtest/gtest.h>

#include <thread>

#include "server/session_store.h"
#include "support/agent_server.h"
#include "support/test_app.h"

namespace kelvo::shell {
namespace {

TEST(SetupLoops, BriefsAndTheNameRepeatAfterEachPass) {
  testing::AgentServer server;
  server.on("GET", "/notifications", testing::Reply::json("[]"));
  server.on("GET", "/desktop/config",
            testing::Reply::json(R"({"agent_name":"Nova","user_name":"A"})"));
  testing::TestApp t;
  t.app.timing.briefs_period = std::chrono::milliseconds(20);
  t.app.timing.agent_name_period = std::chrono::milliseconds(20);
  ASSERT_TRUE(server::save_session(t.credentials, {server.url(), "tok"}));
  ASSERT_FALSE(t.setup());

  auto count = [&](std::string_view path) {
    std::size_t n = 0;
    for (const auto& r : server.requests()) n += r.path == path;
    return n;
  };
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while ((count("/notifications") < 3 || count("/desktop/config") < 3) &&
         std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_GE(count("/notifications"), 3u);
  EXPECT_GE(count("/desktop/config"), 3u);
  EXPECT_EQ(agent_name(*t.app.state), "Nova");
  EXPECT_TRUE(prefs_snapshot(*t.app.state).last_seen);
}

}  // namespace
}  // namespace kelvo::shell
