#pragma once
// A pool of named threads that grows when every thread is busy and keeps idle threads for a
// while before they end. A task that throws is logged under the pool's name and the pool goes on.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

namespace kelvo::app {

// Runs `fn` on a new detached thread; throws std::system_error when the system refuses one.
using ThreadStarter = std::function<void(std::function<void()> fn)>;
void start_detached_thread(std::function<void()> fn);

class WorkerPool {
 public:
  WorkerPool(std::string thread_name, std::chrono::seconds idle_keep,
             ThreadStarter start_thread = start_detached_thread);
  ~WorkerPool();  // lets running work finish; drops nothing already queued
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Queues `fn`, starting a thread for it when none is free. When that thread cannot be
  // started, `fn` is dropped and the std::system_error reaches the caller; the pool serves on.
  void post(std::function<void()> fn);
  // Waits until nothing is queued or running.
  void wait_idle();

 private:
  void worker();

  std::string name_;
  std::chrono::seconds idle_keep_;
  ThreadStarter start_thread_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::condition_variable done_cv_;
  std::deque<std::function<void()>> queue_;
  int threads_ = 0;
  int idle_ = 0;
  int running_ = 0;
  bool stopping_ = false;
};

}  // namespace kelvo::app
