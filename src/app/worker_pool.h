#pragma once
// A pool of named threads that grows when every thread is busy. Its first thread is started with
// the pool and kept for the whole run; the threads it grows by end after a while idle. Work is
// never dropped: when no thread can be added, the work waits for the next free thread and the
// pool tries to grow again a moment later. A task that throws is logged under the pool's name
// and the pool goes on.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <expected>
#include <functional>
#include <mutex>
#include <string>

namespace kelvo::app {

// Runs `fn` on a new detached thread; the system's text when it refuses one.
using ThreadStarter = std::function<std::expected<void, std::string>(std::function<void()> fn)>;
std::expected<void, std::string> start_detached_thread(std::function<void()> fn);

// Runs `fn` once after `delay`, on a thread that is not the pool's (the runtime's timers).
using RunLater = std::function<void(std::chrono::milliseconds delay, std::function<void()> fn)>;

// How long a pool that could not grow waits before it tries again.
inline constexpr std::chrono::milliseconds kGrowAgainAfter{250};

class WorkerPool {
 public:
  // Starts the pool's kept thread; throws std::system_error when it cannot be started.
  WorkerPool(std::string thread_name, std::chrono::seconds idle_keep, ThreadStarter start_thread,
             RunLater run_later);
  ~WorkerPool();  // lets running work finish; drops nothing already queued
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Queues `fn`, starting a thread for it when none is free; never fails.
  void post(std::function<void()> fn);
  // Waits until nothing is queued or running.
  void wait_idle();

 private:
  void worker(bool kept);
  // Starts threads for the work no idle thread will take, until one is refused; under mu_.
  void grow_locked();
  void grow_again();

  std::string name_;
  std::chrono::seconds idle_keep_;
  ThreadStarter start_thread_;
  RunLater run_later_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::condition_variable done_cv_;
  std::deque<std::function<void()>> queue_;
  int threads_ = 0;
  int starting_ = 0;  // started, not yet serving
  int idle_ = 0;
  int running_ = 0;
  bool refused_ = false;       // the last thread asked for was refused
  bool grow_pending_ = false;  // a later try to grow is arranged
  bool stopping_ = false;
};

}  // namespace kelvo::app
