#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include <unistd.h>

#include "app/app_state.h"
#include "computer/computer.h"
#include "computer/device.h"
#include "support/server_app.h"

namespace kelvo::computer {
namespace {

using namespace std::chrono_literals;
using testing::RecordedRequest;
using testing::Reply;

// The loop's clock, made up: waits return at once and move the time on.
struct FakeClock {
  std::mutex mu;
  std::chrono::steady_clock::time_point time{};
  std::vector<std::chrono::seconds> waits;

  void advance(std::chrono::seconds by) {
    std::lock_guard lock(mu);
    time += by;
  }
  std::vector<std::chrono::seconds> seen() {
    std::lock_guard lock(mu);
    return waits;
  }
  void install(Computer& computer) {
    computer.clock.now = [this] {
      std::lock_guard lock(mu);
      return time;
    };
    computer.clock.sleep = [this](std::chrono::seconds delay) {
      std::lock_guard lock(mu);
      waits.push_back(delay);
      time += delay;
    };
  }
};

struct LoopTest : ::testing::Test {
  LoopTest() {
    clock.install(*app.app.computer);
    app.app.computer->handle_task = [this](app::App&, const TaskPass& pass,
                                           const server::DeviceTask& task) {
      std::lock_guard lock(mu);
      handled.push_back(task.id);
      keys.push_back(pass.device_key);
    };
    app::save_device_key(*app.app.state, std::string(64, 'a'));
    app.sign_in_to();
  }
  // Ends the running loop from a server route: it stops at its next generation check.
  void stop_loop() { app.app.computer->generation.fetch_add(1); }
  std::size_t count(std::string_view path) { return app.requests_to(path).size(); }
  void start_and_wait(const std::function<bool()>& done) {
    rearm_computer_loop(app.app);
    ASSERT_TRUE(app.wait_until(done));
    app.runtime.wait_idle();
  }

  testing::ServerApp app;
  FakeClock clock;
  std::mutex mu;
  std::vector<std::string> handled;
  std::vector<std::string> keys;
};

TEST_F(LoopTest, CheckInAndPollFailuresShareOneBackOff) {
  std::atomic<int> check_ins = 0, polls = 0;
  app.server.on("POST", "/desktop/device", [&](const RecordedRequest&) {
    return ++check_ins <= 2 ? Reply::json(R"({"detail":"busy"})", 503)
                            : Reply::json(R"({"id":"d1"})");
  });
  app.server.on("GET", "/desktop/tasks", [&](const RecordedRequest&) {
    if (++polls == 3) stop_loop();
    return Reply::json(R"({"detail":"busy"})", 500);
  });
  start_and_wait([&] { return polls.load() == 3; });
  // Two check-in failures, a success (delay back to 5), then three poll failures; the polls
  // between check-ins do not check in again (fewer than 55 s have passed).
  EXPECT_EQ(clock.seen(), (std::vector<std::chrono::seconds>{5s, 10s, 5s, 10s, 20s}));
  EXPECT_EQ(check_ins.load(), 3);

  std::atomic<int> more = 0;
  app.server.on("POST", "/desktop/device", [&](const RecordedRequest&) {
    if (++more == 6) stop_loop();
    return Reply::json("", 502);
  });
  clock.waits.clear();
  start_and_wait([&] { return more.load() == 6; });
  EXPECT_EQ(clock.seen(), (std::vector<std::chrono::seconds>{5s, 10s, 20s, 30s, 30s, 30s}));
}

TEST_F(LoopTest, ChecksInAtOnceThenEveryFiftyFiveSeconds) {
  std::atomic<int> polls = 0;
  app.server.on("POST", "/desktop/device", Reply::json(R"({"id":"d1","name":"desk"})"));
  app.server.on("GET", "/desktop/tasks", [&](const RecordedRequest&) {
    clock.advance(10s);  // the server's hold
    if (++polls == 8) stop_loop();
    return Reply::json(R"({"tasks":[]})");
  });
  start_and_wait([&] { return polls.load() == 8; });
  std::string order;
  for (const RecordedRequest& r : app.server.requests()) order += r.method == "POST" ? 'C' : 'P';
  EXPECT_EQ(order, "CPPPPPPCPP");
}

TEST_F(LoopTest, UnknownDeviceChecksInAgainAfterTwoSeconds) {
  std::atomic<int> polls = 0;
  app.server.on("POST", "/desktop/device", Reply::json(R"({"id":"d1"})"));
  app.server.on("GET", "/desktop/tasks", [&](const RecordedRequest&) {
    const int n = ++polls;
    if (n == 1) return Reply::json(R"({"detail":"Unknown device"})", 404);
    if (n == 2) return Reply::json(R"({"detail":"busy"})", 500);
    stop_loop();
    return Reply::json("{}");
  });
  start_and_wait([&] { return polls.load() == 3; });
  // The 404 pauses 2 s and leaves the back-off at 5.
  EXPECT_EQ(clock.seen(), (std::vector<std::chrono::seconds>{2s, 5s}));
  EXPECT_EQ(count("/desktop/device"), 2u);
}

TEST_F(LoopTest, CheckInAnswered401EndsTheSession) {
  app.server.on("POST", "/desktop/device", Reply::json("{}", 401));
  start_and_wait([&] { return !app.app.state->current_session.get().has_value(); });
  EXPECT_EQ(app.payloads("session-expired").size(), 1u);
  EXPECT_EQ(count("/desktop/tasks"), 0u);
  EXPECT_EQ(count("/desktop/device"), 1u);
}

TEST_F(LoopTest, PollAnswered401EndsOnlyTheLoop) {
  app.server.on("POST", "/desktop/device", Reply::json(R"({"id":"d1"})"));
  app.server.on("GET", "/desktop/tasks", Reply::json("{}", 401));
  start_and_wait([&] { return count("/desktop/tasks") == 1; });
  EXPECT_TRUE(app.app.state->current_session.get().has_value());
  EXPECT_TRUE(app.payloads("session-expired").empty());
  EXPECT_EQ(app.server.requests().size(), 2u);
  EXPECT_TRUE(clock.seen().empty());
}

TEST_F(LoopTest, ReArmDuringAReplyDropsTheRestOfIt) {
  std::atomic<int> polls = 0;
  app.server.on("POST", "/desktop/device", Reply::json(R"({"id":"d1"})"));
  app.server.on("GET", "/desktop/tasks", [&](const RecordedRequest&) {
    if (++polls == 2) {
      stop_loop();
      return Reply::json(R"({"tasks":[{"id":"t4","kind":"system_info"}]})");
    }
    return Reply::json(R"({"tasks":[{"id":"t1","kind":"system_info"},{"id":"t2","kind":"media"},)"
                       R"({"id":"t3","kind":"read_file"}]})");
  });
  app.app.computer->handle_task = [this](app::App& a, const TaskPass&,
                                         const server::DeviceTask& task) {
    std::lock_guard lock(mu);
    handled.push_back(task.id);
    if (task.id == "t1") rearm_computer_loop(a);
  };
  start_and_wait([&] { return polls.load() == 2; });
  // The new loop checked in afresh; t2 and t3 went with the old one, and t4 with the stop.
  EXPECT_EQ(handled, (std::vector<std::string>{"t1"}));
  EXPECT_EQ(count("/desktop/device"), 2u);
}

TEST_F(LoopTest, OnlyTheNewestOfThreeReArmsKeepsRunning) {
  std::atomic<int> polls = 0;
  app.server.on("POST", "/desktop/device", Reply::json(R"({"id":"d1"})"));
  app.server.on("GET", "/desktop/tasks", [&](const RecordedRequest&) {
    ++polls;
    return Reply::json(R"({"tasks":[{"id":"t","kind":"system_info"}]})");
  });
  std::atomic<int> handled_by_third = 0, handled_by_older = 0;
  app.app.computer->handle_task = [&](app::App&, const TaskPass& pass, const server::DeviceTask&) {
    (pass.generation == 3 ? handled_by_third : handled_by_older)++;
    if (handled_by_third == 3) stop_loop();
  };
  rearm_computer_loop(app.app);
  rearm_computer_loop(app.app);
  rearm_computer_loop(app.app);
  ASSERT_TRUE(app.wait_until([&] { return handled_by_third.load() == 3; }));
  app.runtime.wait_idle();
  EXPECT_EQ(handled_by_older.load(), 0);
}

TEST_F(LoopTest, ReArmsAtTheSameMomentStartOneLoopEach) {
  app.server.on("POST", "/desktop/device", Reply::json(R"({"id":"d1"})"));
  app.server.on("GET", "/desktop/tasks",
                Reply::json(R"({"tasks":[{"id":"t","kind":"system_info"}]})"));
  // Each loop handles one task and ends there (a task that throws ends alone), so once the
  // runtime is idle the count says how many loops of each generation got that far.
  struct LoopEnds {};
  std::map<std::uint64_t, int> loops;
  app.app.computer->handle_task = [&](app::App&, const TaskPass& pass, const server::DeviceTask&) {
    {
      std::lock_guard lock(mu);
      ++loops[pass.generation];
    }
    throw LoopEnds{};
  };
  // Sign-in, the end of a session, start-up and the preferences command may re-arm at once.
  // Each round the threads share out a run of re-arms, so their last ones come together.
  constexpr int kThreads = 8, kReArms = 64;
  for (int round = 0; round < 30; ++round) {
    std::barrier start(kThreads);
    std::atomic<int> next = 0;
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
      threads.emplace_back([&] {
        start.arrive_and_wait();
        while (next.fetch_add(1) < kReArms) rearm_computer_loop(app.app);
      });
    }
    for (std::thread& thread : threads) thread.join();
    app.runtime.wait_idle();
    // The newest generation stays current, so its one loop always gets to its task.
    std::lock_guard lock(mu);
    ASSERT_EQ(loops[app.app.computer->generation.load()], 1) << "round " << round;
  }
  for (const auto& [generation, count] : loops) EXPECT_EQ(count, 1) << "generation " << generation;
}

TEST_F(LoopTest, BodiesAndQueriesOnTheWire) {
  app::apply_prefs_update(*app.app.state,
                          server::PrefsUpdate{.computer_access = true, .data_access = false});
  app::save_device_key(*app.app.state, "a+b/c d\xc3\xa9-0123456789abcdef0123456789");
  app.server.on("POST", "/desktop/device", Reply::json(R"({"id":"d1"})"));
  app.server.on("GET", "/desktop/tasks", [&](const RecordedRequest&) {
    stop_loop();
    return Reply::json(R"({"tasks":[]})");
  });
  start_and_wait([&] { return count("/desktop/tasks") == 1; });
  const std::string key = "a+b/c d\xc3\xa9-0123456789abcdef0123456789";
  const server::DeviceCheckIn body = check_in_body(app.app, key);
  EXPECT_EQ(app.requests_to("/desktop/device").at(0).body,
            R"({"app_version":"0.2.41","computer_access":true,"data_access":false,"device_key":")" +
                key + R"(","name":")" + body.name + R"(","os_version":")" + body.os_version +
                R"(","platform":"linux"})");
  EXPECT_EQ(app.requests_to("/desktop/tasks").at(0).target,
            "/desktop/tasks?device_key=a%2Bb%2Fc%20d%C3%A9-0123456789abcdef0123456789&wait=20");
}

}  // namespace
}  // namespace kelvo::computer

namespace kelvo::computer {
namespace {

TEST(LoopStop, StopCutsTheBackOffShort) {
  testing::ServerApp app;
  std::atomic<int> check_ins = 0;
  app.server.on("POST", "/desktop/device", [&](const testing::RecordedRequest&) {
    ++check_ins;
    return testing::Reply::json("{}", 500);
  });
  app.sign_in_to();
  rearm_computer_loop(app.app);  // the real clock: the failure waits 5 s
  ASSERT_TRUE(app.wait_until([&] { return check_ins.load() == 1; }));
  stop_computer_loop(*app.app.computer);
  app.runtime.wait_idle();
  EXPECT_EQ(check_ins.load(), 1);
}

}  // namespace
}  // namespace kelvo::computer
