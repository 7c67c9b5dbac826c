// Blocking work under a time limit: its outcome when it ends in time, the time-out when it
// does not, and a bounded number of threads left waiting in the kernel.
#include "computer/tools/time_limit.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

#include <fmt/format.h>

namespace kelvo::computer::tools {
namespace {

using namespace std::chrono_literals;

// A clock on which every limit has already passed.
class PassedClock : public LimitClock {
 public:
  bool wait(std::unique_lock<std::mutex>&, std::condition_variable&,
            std::chrono::steady_clock::duration, const std::function<bool()>& ready) override {
    return ready();
  }
};

TaskOutcome done_with(std::string output) {
  TaskOutcome outcome;
  outcome.output = std::move(output);
  outcome.ok = true;
  return outcome;
}

// Until `done` holds, looked at for a bounded while.
bool eventually(const std::function<bool()>& done) {
  for (int i = 0; i < 10'000 && !done(); ++i) std::this_thread::sleep_for(1ms);
  return done();
}

struct Starts {
  std::atomic<int> count = 0;
  ThreadStart start() {
    return [this](std::function<void()> fn) {
      ++count;
      std::thread(std::move(fn)).detach();
    };
  }
};

TEST(TimeLimit, WorkThatEndsGivesItsOutcomeAndAFailureToRunIsSaid) {
  Starts starts;
  const TimeLimit limit;
  const TaskOutcome done = run_within(limit, starts.start(), [] { return done_with("42"); });
  EXPECT_TRUE(done.ok);
  EXPECT_EQ(done.output, "42");
  const TaskOutcome thrown = run_within(limit, starts.start(), []() -> TaskOutcome {
    throw std::runtime_error("the disk went away");
  });
  EXPECT_FALSE(thrown.ok);
  EXPECT_EQ(thrown.error, "The task couldn't run: the disk went away");
  const TaskOutcome no_thread = run_within(
      limit,
      [](std::function<void()>) {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                                "no thread");
      },
      [] { return done_with(""); });
  EXPECT_FALSE(no_thread.ok);
  EXPECT_TRUE(no_thread.error.starts_with("The task couldn't run: no thread")) << no_thread.error;
  EXPECT_EQ(limit.running->load(), 0u);
}

// Work blocked in a read that nothing answers times out; the threads it leaves are counted,
// and while the most allowed still wait, new work is refused without a thread of its own.
TEST(TimeLimit, ThreadsLeftInASystemCallAreBounded) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  PassedClock clock;
  const TimeLimit limit{.limit = 7s, .clock = &clock};
  Starts starts;
  const auto blocked_read = [&] {
    char byte = 0;
    return done_with(fmt::format("read {}", ::read(ends[0], &byte, 1)));
  };
  for (std::size_t i = 0; i < kMaxOverdue; ++i) {
    const TaskOutcome outcome = run_within(limit, starts.start(), blocked_read);
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.error, "Timed out after 7s; the system did not answer in time.");
    EXPECT_TRUE(outcome.output.empty());
  }
  EXPECT_EQ(limit.running->load(), kMaxOverdue);
  const TaskOutcome refused = run_within(limit, starts.start(), blocked_read);
  EXPECT_EQ(refused.error,
            "Kelvo is still waiting for the system to finish earlier tasks, so it didn't start "
            "this one. Try again later.");
  EXPECT_EQ(starts.count.load(), static_cast<int>(kMaxOverdue));

  ::close(ends[1]);  // every read returns
  EXPECT_TRUE(eventually([&] { return limit.running->load() == 0; }));
  ::close(ends[0]);
  const TimeLimit roomy;
  EXPECT_TRUE(run_within(roomy, starts.start(), [] { return done_with(""); }).ok);
}

// A clock whose waits last until `callers` waits have begun or a caller was refused: two calls
// made together are both past the check for room before either one's limit passes.
class TogetherClock : public LimitClock {
 public:
  bool wait(std::unique_lock<std::mutex>&, std::condition_variable&,
            std::chrono::steady_clock::duration, const std::function<bool()>& ready) override {
    std::unique_lock guard(mu);
    ++waiting;
    cv.notify_all();
    cv.wait(guard, [&] { return waiting >= callers || refused; });
    return ready();
  }
  void refusal() {
    std::lock_guard guard(mu);
    refused = true;
    cv.notify_all();
  }
  std::mutex mu;
  std::condition_variable cv;
  int callers = 1;  // under mu
  int waiting = 0;  // under mu
  bool refused = false;
};

// The last place for a thread is taken by one of two calls made at once; the other is refused
// without a thread.
TEST(TimeLimit, TwoCallsAtOnceTakeTheLastPlaceOnce) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  TogetherClock clock;
  const TimeLimit limit{.limit = 7s, .clock = &clock};
  Starts starts;
  const auto blocked_read = [&] {
    char byte = 0;
    return done_with(fmt::format("read {}", ::read(ends[0], &byte, 1)));
  };
  for (std::size_t i = 0; i + 1 < kMaxOverdue; ++i)
    EXPECT_FALSE(run_within(limit, starts.start(), blocked_read).ok);
  {
    std::lock_guard guard(clock.mu);
    clock.callers = clock.waiting + 2;
  }
  const std::string refusal =
      "Kelvo is still waiting for the system to finish earlier tasks, so it didn't start this "
      "one. Try again later.";
  std::atomic<int> refused = 0;
  auto call = [&] {
    if (run_within(limit, starts.start(), blocked_read).error == refusal) {
      ++refused;
      clock.refusal();
    }
  };
  std::thread first(call), second(call);
  first.join();
  second.join();
  EXPECT_EQ(refused.load(), 1);
  EXPECT_EQ(starts.count.load(), static_cast<int>(kMaxOverdue));
  EXPECT_EQ(limit.running->load(), kMaxOverdue);

  ::close(ends[1]);
  EXPECT_TRUE(eventually([&] { return limit.running->load() == 0; }));
  ::close(ends[0]);
}

}  // namespace
}  // namespace kelvo::computer::tools
