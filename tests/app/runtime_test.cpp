#include "app/runtime.h"

#include <future>
#include <latch>
#include <system_error>
#include <thread>

#include <gtest/gtest.h>

#include "support/log_capture.h"
#include "support/thread_gate.h"

namespace kelvo::shell {
namespace {

TEST(Runtime, ManyWaitingTasksDoNotStarveEachOther) {
  std::atomic<int> threads{0};
  app::Runtime runtime([&](std::function<void()> fn) {
    threads.fetch_add(1);
    return app::start_system_thread(std::move(fn));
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

TEST(Runtime, WorkThatThrowsIsLoggedAndTheRuntimeServesOn) {
  auto& log = testing::LogCapture::instance();
  log.clear();
  app::Runtime runtime;
  runtime.spawn([] { throw std::runtime_error("task broke"); });
  runtime.spawn_blocking([] { throw 42; });
  runtime.after(std::chrono::milliseconds(1), [] { throw std::logic_error("timer broke"); });
  ASSERT_TRUE(runtime.start_thread([] { throw std::runtime_error("earcon broke"); }));
  std::promise<void> later;
  runtime.after(std::chrono::milliseconds(30),
                [&] { runtime.spawn_blocking([&] { later.set_value(); }); });
  ASSERT_EQ(later.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
  runtime.shutdown();
  EXPECT_TRUE(log.contains(log::Level::Error, log::kApp,
                           "thread of its own: uncaught exception: earcon broke"));
  EXPECT_TRUE(
      log.contains(log::Level::Error, log::kApp, "kelvo-task: uncaught exception: task broke"));
  EXPECT_TRUE(
      log.contains(log::Level::Error, log::kApp, "kelvo-task: uncaught exception: timer broke"));
  EXPECT_TRUE(log.contains(log::Level::Error, log::kApp,
                           "kelvo-blocking: uncaught exception: an exception of an unknown type"));
}

// Work that hops between the pools gives its next hop before it ends: the runtime is idle only
// once the last hop has run.
TEST(Runtime, WaitIdleWaitsForWorkHoppingBetweenThePools) {
  app::Runtime runtime;
  constexpr int kHops = 200;
  std::atomic<int> hops{0};
  std::function<void(int)> hop = [&](int left) {
    hops.fetch_add(1);
    if (left == 0) return;
    auto next = [&hop, left] { hop(left - 1); };
    if (left % 2 == 1)
      runtime.spawn_blocking(next);
    else
      runtime.spawn(next);
  };
  runtime.spawn([&] { hop(kHops - 1); });
  runtime.wait_idle();
  EXPECT_EQ(hops.load(), kHops);
}

// A thread whose start takes long holds up no other thread of the pool: the busy thread, once
// free, takes the work that waits for the new one.
TEST(Runtime, AThreadStartingHoldsUpNoOtherThread) {
  std::atomic<bool> hold_next{false};
  std::promise<void> start_held;
  std::promise<void> let_start;
  const auto start_released = let_start.get_future().share();
  app::Runtime runtime([&](std::function<void()> fn) {
    if (hold_next.exchange(false)) {
      start_held.set_value();
      start_released.wait();
    }
    return app::start_system_thread(std::move(fn));
  });
  std::promise<void> busy;
  std::promise<void> free_busy;
  runtime.spawn([&, released = free_busy.get_future().share()] {
    busy.set_value();
    released.wait();
  });
  busy.get_future().wait();
  hold_next = true;
  std::promise<void> done;
  auto future = done.get_future();
  std::thread giver([&] { runtime.spawn([&] { done.set_value(); }); });
  start_held.get_future().wait();
  free_busy.set_value();
  EXPECT_EQ(future.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  let_start.set_value();
  giver.join();
  runtime.wait_idle();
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

// A finished work's function and its captures go outside the pool's lock: a capture whose
// destructor gives the runtime a task, as the work goes, does not stop the pool.
TEST(Runtime, AWorksCaptureMayGiveWorkAsItGoes) {
  for (const Way& way : kWays) {
    SCOPED_TRACE(way.name);
    auto runtime = std::make_unique<app::Runtime>();
    app::Runtime* r = runtime.get();
    auto given = std::make_shared<std::promise<void>>();
    auto future = given->get_future();
    std::shared_ptr<int> capture(new int(0), [r, given](int* p) {
      delete p;
      r->spawn([given] { given->set_value(); });
    });
    way.give(*r, [capture = std::move(capture)] {});  // the work holds the only copy
    if (!ran(future)) {
      (void)runtime.release();  // its pool is stuck: leave it
      FAIL() << "the task given by the capture never ran";
    }
  }
}

// Each pool grows up to its ceiling, sized for this machine; beyond it, work waits for a free
// thread.
TEST(Runtime, EachPoolGrowsUpToItsCeilingAndTheRestWaits) {
  const unsigned cores = std::thread::hardware_concurrency();
  struct Pool {
    const char* name;
    Give give;
    int ceiling;
  };
  const Pool pools[] = {{"tasks", kWays[0].give, app::task_thread_ceiling(cores)},
                        {"blocking work", kWays[1].give, app::blocking_thread_ceiling(cores)}};
  for (const Pool& pool : pools) {
    SCOPED_TRACE(pool.name);
    std::atomic<int> starts{0};
    app::Runtime runtime([&](std::function<void()> fn) {
      starts.fetch_add(1);
      return app::start_system_thread(std::move(fn));
    });
    const int kept = starts.load();
    const int jobs = pool.ceiling + 10;
    std::latch release(1);
    std::atomic<int> done{0};
    for (int i = 0; i < jobs; ++i)
      pool.give(runtime, [&] {
        release.wait();
        done.fetch_add(1);
      });
    // Every thread holds a job: the pool grew from its kept thread to its ceiling, no further.
    EXPECT_EQ(starts.load() - kept, pool.ceiling - 1);
    release.count_down();
    runtime.wait_idle();
    EXPECT_EQ(done.load(), jobs);
  }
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
