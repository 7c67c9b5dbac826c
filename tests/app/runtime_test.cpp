#include "app/runtime.h"

#include <future>
#include <latch>
#include <system_error>

#include <gtest/gtest.h>

#include "support/log_capture.h"

namespace kelvo::shell {
namespace {

TEST(Runtime, ManyWaitingTasksDoNotStarveEachOther) {
  std::atomic<int> threads{0};
  app::Runtime runtime([&](std::function<void()> fn) {
    threads.fetch_add(1);
    app::start_detached_thread(std::move(fn));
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
  // Each task waits, so each spawn found no idle thread and started one: the pool grew.
  const int grown = threads.load() - before;
  EXPECT_GE(grown, kTasks);
  if (grown >= kTasks) all_started.wait();  // every task runs at once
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

TEST(Runtime, WorkWhoseThreadCannotStartIsRefusedAndThePoolsServeOn) {
  auto refuse = std::make_shared<std::atomic<bool>>(true);
  app::Runtime runtime([refuse](std::function<void()> fn) {
    if (refuse->load())
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    app::start_detached_thread(std::move(fn));
  });
  std::atomic<int> ran{0};
  for (auto start :
       {&app::Runtime::spawn, &app::Runtime::spawn_blocking, &app::Runtime::start_thread})
    EXPECT_THROW((runtime.*start)([&] { ++ran; }), std::system_error);
  runtime.wait_idle();  // nothing was left queued for a thread that never came
  EXPECT_EQ(ran.load(), 0);
  refuse->store(false);
  std::latch all(3);
  for (auto start :
       {&app::Runtime::spawn, &app::Runtime::spawn_blocking, &app::Runtime::start_thread})
    (runtime.*start)([&] {
      ++ran;
      all.count_down();
    });
  all.wait();
  runtime.wait_idle();
  EXPECT_EQ(ran.load(), 3);
}

}  // namespace
}  // namespace kelvo::shell
