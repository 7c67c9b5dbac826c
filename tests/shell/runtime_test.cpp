#include "shell/runtime.h"

#include <future>
#include <latch>

#include <gtest/gtest.h>

#include "support/log_capture.h"

namespace kelvo::shell {
namespace {

TEST(Runtime, ManyWaitingTasksDoNotStarveEachOther) {
  Runtime runtime;
  constexpr int kTasks = 32;
  std::latch all_started(kTasks);
  std::latch release(1);
  std::atomic<int> done{0};
  for (int i = 0; i < kTasks; ++i)
    runtime.spawn([&] {
      all_started.count_down();
      release.wait();
      done.fetch_add(1);
    });
  all_started.wait();  // every task runs at once: the pool grew
  release.count_down();
  while (done.load() < kTasks) std::this_thread::yield();
}

TEST(Runtime, TimersFireUnlessCancelled) {
  Runtime runtime;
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
  Runtime runtime;
  runtime.spawn([] { throw std::runtime_error("task broke"); });
  runtime.spawn_blocking([] { throw 42; });
  runtime.after(std::chrono::milliseconds(1), [] { throw std::logic_error("timer broke"); });
  std::promise<void> later;
  runtime.after(std::chrono::milliseconds(30), [&] {
    runtime.spawn_blocking([&] { later.set_value(); });
  });
  ASSERT_EQ(later.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
  runtime.wait_idle();
  EXPECT_TRUE(log.contains(log::Level::Error, log::kApp, "kelvo-task: uncaught exception: task broke"));
  EXPECT_TRUE(log.contains(log::Level::Error, log::kApp, "kelvo-task: uncaught exception: timer broke"));
  EXPECT_TRUE(log.contains(log::Level::Error, log::kApp,
                           "kelvo-blocking: uncaught exception: an exception of an unknown type"));
}

}  // namespace
}  // namespace kelvo::shell
