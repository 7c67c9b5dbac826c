#pragma once
// Blocking work under a time limit. The work runs on a thread of its own and the caller waits
// for it up to the limit; past it the caller gets the time-out and the thread is left to end by
// itself, since nothing ends a thread that waits in the kernel (a read on a hung network mount,
// a statvfs of a dead one). Every thread is counted from its start to its end, and while
// kMaxOverdue of them still run (left past their limit, or still within it) no further work is
// started.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>

#include "computer/task_outcome.h"

namespace kelvo::computer::tools {

inline constexpr std::size_t kMaxOverdue = 4;

// How a wait measures its limit (tests drive their own clock).
class LimitClock {
 public:
  virtual ~LimitClock() = default;
  // Waits on `cv`, whose mutex `lock` holds, until `ready()` holds or `limit` has passed;
  // returns ready(). Whoever makes `ready()` true notifies `cv` under that mutex.
  virtual bool wait(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                    std::chrono::steady_clock::duration limit,
                    const std::function<bool()>& ready) = 0;
};
// The monotonic clock.
LimitClock& steady_limit_clock();

// Starts a thread that runs the function and is never joined; throws std::system_error when
// no thread can be started.
using ThreadStart = std::function<void(std::function<void()>)>;

struct TimeLimit {
  std::chrono::seconds limit{60};
  LimitClock* clock = nullptr;  // the monotonic clock when null
  // Threads of this limit still running, within their limit or past it (shared with them, so a
  // late one can count itself out whatever has become of this object).
  std::shared_ptr<std::atomic<std::size_t>> running = std::make_shared<std::atomic<std::size_t>>(0);
};

// What `work` returns, or at the limit "Timed out after {}s; the system did not answer in
// time."; work that throws, or finds no thread, gives "The task couldn't run: {}".
TaskOutcome run_within(const TimeLimit& limit, const ThreadStart& start,
                       std::function<TaskOutcome()> work);

}  // namespace kelvo::computer::tools
