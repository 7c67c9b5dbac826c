// The brief and assistant-name loops that set-up starts.
#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "server/session_store.h"
#include "support/agent_server.h"
#include "support/test_app.h"

namespace kelvo::shell {
namespace {

// A signed-in app whose loops poll every 20 ms, against a server with no news and a name.
struct LoopsFixture {
  LoopsFixture() {
    server.on("GET", "/notifications", testing::Reply::json("[]"));
    server.on("GET", "/desktop/config",
              testing::Reply::json(R"({"agent_name":"Nova","user_name":"A"})"));
    t.app.timing.briefs_period = std::chrono::milliseconds(20);
    t.app.timing.agent_name_period = std::chrono::milliseconds(20);
    EXPECT_TRUE(server::save_session(t.credentials, {server.url(), "tok"}));
  }

  std::size_t count(std::string_view path) {
    std::size_t n = 0;
    for (const auto& r : server.requests()) n += r.path == path;
    return n;
  }

  // Waits until each loop has made three passes.
  void expect_three_passes_of_each() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while ((count("/notifications") < 3 || count("/desktop/config") < 3) &&
           std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GE(count("/notifications"), 3u);
    EXPECT_GE(count("/desktop/config"), 3u);
    EXPECT_EQ(agent_name(*t.app.state), "Nova");
  }

  testing::AgentServer server;
  testing::TestApp t;
};

TEST(SetupLoops, BriefsAndTheNameRepeatAfterEachPass) {
  LoopsFixture f;
  ASSERT_FALSE(f.t.setup());
  f.expect_three_passes_of_each();
  EXPECT_TRUE(prefs_snapshot(*f.t.app.state).last_seen);
}

// With every thread of the task pool busy, the loops' passes find no free thread and none can be
// started for a while: they wait, and go on once threads start again.
TEST(SetupLoops, BriefsAndTheNameGoOnAfterAWhileWithoutNewThreads) {
  LoopsFixture f;
  std::optional<testing::BusyThread> busy;
  busy.emplace([&](auto fn) { f.t.runtime.spawn(std::move(fn)); });
  f.t.threads->set(testing::ThreadGate::Mode::Refuse);
  ASSERT_FALSE(f.t.setup());
  ASSERT_TRUE(f.t.threads->wait_refused(2));
  EXPECT_TRUE(f.server.requests().empty());
  f.t.threads->set(testing::ThreadGate::Mode::Start);
  busy.reset();
  f.expect_three_passes_of_each();
}

}  // namespace
}  // namespace kelvo::shell
