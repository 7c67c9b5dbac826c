#include "app/runtime.h"

#include <future>
#include <latch>
#include <system_error>

#include <gtest/gtest.h>

#include "support/log_capture.h"
#include "support/thread_gate.h"

namespace kelvo::shell {
namespace {

TEST(Runtime, ManyWaitingTasksDoNotStarveEachOther) {
  std::atomic<int> threads{0};
  app::Runtime runtime([&](std::function<void()> fn) {
    threads.fetch_add(1);
    return app::start_detached_thread(std::move(fn));
  });
  constexpr int kTasks = 32;
  std::latch all_started(kTasks);
  std::latch release(1);
  std::atomic<int> done{0};
  const int before = threads.load();
  for (int i = 0; i < kTasks; ++i)
    runtime.spawn([&] {
      all_started.count_down();
      release.wait();
      done.fetch_add(1);
    });
  // Each task waits, so each spawn but the first, which the pool's own thread takes, found no
  // idle thread and started one: the pool grew.
  const int grown = threads.load() - before;
  EXPECT_GE(grown, kTasks - 1);
  if (grown >= kTasks - 1) all_started.wait();  // every task runs at once
  release.count_down();
  runtime.wait_idle();
  EXPECT_EQ(done.load(), kTasks);
}

TEST(Runtime, TimersFireUnlessCancelled) {
  app::Runtime runtime;
  std::promise<void> fired;
  std::atomic<bool> cancelled_ran{false};
  auto cancelled = runtime.after(std::chrono::milliseconds(20), [&] { cancelled_ran = true; });
  cancelled->cancel();
  runtime.after(std::chrono::milliseconds(40), [&] { fired.set_value(); });
  ASSERT_EQ(fired.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_FALSE(cancelled_ran.load());
}

TEST(Runtime, WorkThatThrowsIsLoggedAndThePoolsServeOn) {
  auto& log = testing::LogCapture::instance();
  log.clear();
  app::Runtime runtime;
  runtime.spawn([] { throw std::runtime_error("task broke"); });
  runtime.spawn_blocking([] { throw 42; });
  runtime.after(std::chrono::milliseconds(1), [] { throw std::logic_error("timer broke"); });
  std::promise<void> later;
  runtime.after(std::chrono::milliseconds(30),
                [&] { runtime.spawn_blocking([&] { later.set_value(); }); });
  ASSERT_EQ(later.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
  runtime.wait_idle();
  EXPECT_TRUE(
      log.contains(log::Level::Error, log::kApp, "kelvo-task: uncaught exception: task broke"));
  EXPECT_TRUE(
      log.contains(log::Level::Error, log::kApp, "kelvo-task: uncaught exception: timer broke"));
  EXPECT_TRUE(log.contains(log::Level::Error, log::kApp,
                           "kelvo-blocking: uncaught exception: an exception of an unknown type"));
}

using Gate = testing::ThreadGate::Mode;
using Give = void (*)(app::Runtime&, std::function<void()>);

// The ways of giving the runtime work, and the pool each lands on.
struct Way {
  const char* name;
  Give give;
  bool blocking;
};
constexpr Way kWays[] = {
    {"task", [](app::Runtime& r, std::function<void()> fn) { r.spawn(std::move(fn)); }, false},
    {"blocking work",
     [](app::Runtime& r, std::function<void()> fn) { r.spawn_blocking(std::move(fn)); }, true},
    {"timer",
     [](app::Runtime& r, std::function<void()> fn) {
       (void)r.after(std::chrono::milliseconds(0), std::move(fn));
     },
     false},
};

bool ran(std::future<void>& done) {
  return done.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
}

// Each pool has a thread of its own from the start: work given while the system refuses every
// new thread runs on it.
TEST(Runtime, EachPoolKeepsAThreadOfItsOwn) {
  for (const Way& way : kWays) {
    SCOPED_TRACE(way.name);
    auto gate = testing::ThreadGate::make();
    app::Runtime runtime(gate->starter());
    gate->set(Gate::Refuse);
    std::promise<void> done;
    auto future = done.get_future();
    way.give(runtime, [&] { done.set_value(); });
    EXPECT_TRUE(ran(future));
    runtime.wait_idle();
  }
}

// While the pool's thread is busy and no new one can be started, work waits; once threads start
// again the pool grows by itself, and the work runs beside the busy thread.
TEST(Runtime, WorkGivenWhileNoThreadCanStartRunsWhenThreadsStartAgain) {
  for (const Way& way : kWays) {
    SCOPED_TRACE(way.name);
    auto gate = testing::ThreadGate::make();
    app::Runtime runtime(gate->starter());
    const Give same_pool = way.blocking ? kWays[1].give : kWays[0].give;
    const testing::BusyThread busy([&](auto fn) { same_pool(runtime, std::move(fn)); });
    gate->set(Gate::Refuse);
    std::promise<void> done;
    auto future = done.get_future();
    way.give(runtime, [&] { done.set_value(); });
    ASSERT_TRUE(gate->wait_refused(1));
    EXPECT_NE(future.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    gate->set(Gate::Start);
    EXPECT_TRUE(ran(future));
  }
}

// A thread of its own is the one thing that can fail: the caller gets the system's text.
TEST(Runtime, AThreadOfItsOwnThatCannotStartIsTold) {
  auto gate = testing::ThreadGate::make();
  app::Runtime runtime(gate->starter());
  gate->set(Gate::Refuse);
  bool started = false;
  const auto refused = runtime.start_thread([&] { started = true; });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            std::make_error_code(std::errc::resource_unavailable_try_again).message());
  gate->set(Gate::Start);
  std::promise<void> done;
  auto future = done.get_future();
  EXPECT_TRUE(runtime.start_thread([&] { done.set_value(); }));
  EXPECT_TRUE(ran(future));
  EXPECT_FALSE(started);
}

// A runtime whose pools cannot have their threads is not made.
TEST(Runtime, AStartWithoutThreadsFails) {
  auto gate = testing::ThreadGate::make();
  gate->set(Gate::Refuse);
  EXPECT_THROW(app::Runtime runtime(gate->starter()), std::system_error);
}

}  // namespace
}  // namespace kelvo::shell
