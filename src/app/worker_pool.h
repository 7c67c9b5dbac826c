#pragma once
// A pool of named threads that grows when every thread is busy, up to its ceiling. Its first
// thread is started with the pool and kept for the whole run; the threads it grows by end after
// a while idle. The pool owns every thread it starts and joins each one. Work is never dropped:
// when the pool is at its ceiling, or no thread can be added, the work waits for the next free
// thread (after a refusal the pool also tries to grow again a moment later). A task that throws
// is logged under the pool's name and the pool goes on.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include "app/thread_group.h"

namespace kelvo::app {

// Runs `fn` once after `delay`, on a thread that is not the pool's (the runtime's timers).
using RunLater = std::function<void(std::chrono::milliseconds delay, std::function<void()> fn)>;

// How long a pool that could not grow waits before it tries again.
inline constexpr std::chrono::milliseconds kGrowAgainAfter{250};

// The work given to a set of pools and not yet finished. Work that gives work to another pool
// of the set gives it before it finishes itself, so none left means that the set has settled.
class WorkInFlight {
 public:
  void add();
  void finish();
  // Waits until no work of the set is queued or running.
  void wait_none();

 private:
  std::mutex mu_;
  std::condition_variable none_cv_;
  long count_ = 0;
};

struct PoolSize {
  std::chrono::seconds idle_keep;  // how long a thread it grew by stays without work
  int ceiling;                     // the most threads it has at once, its kept one included
};

class WorkerPool {
 public:
  // Starts the pool's kept thread; throws std::system_error when it cannot be started. The
  // pool's work is counted in `in_flight`, which outlives the pool.
  WorkerPool(std::string thread_name, PoolSize size, ThreadStarter start_thread, RunLater run_later,
             WorkInFlight& in_flight);
  // Lets queued and running work finish, then ends and joins every thread of the pool.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Queues `fn`, starting a thread for it when none is free and the ceiling allows; never
  // fails.
  void post(std::function<void()> fn);

 private:
  void worker(bool kept);
  // The threads to start for the work no idle or starting thread will take, within the
  // ceiling; counted as starting. Under mu_.
  int reserve_threads_locked();
  // Starts `count` reserved threads (outside mu_); one refused gives back the rest.
  void start_threads(int count);
  void grow_again();

  std::string name_;
  PoolSize size_;
  RunLater run_later_;
  WorkInFlight& in_flight_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::condition_variable done_cv_;
  std::deque<std::function<void()>> queue_;
  int threads_ = 0;
  int starting_ = 0;  // started or about to be, not yet serving
  int idle_ = 0;
  int running_ = 0;
  bool refused_ = false;       // the last thread asked for was refused
  bool grow_pending_ = false;  // a later try to grow is arranged
  bool stopping_ = false;
  ThreadGroup group_;  // last: its threads end before the rest of the pool goes
};

}  // namespace kelvo::app
