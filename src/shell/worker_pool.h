#pragma once
// A pool of named threads that grows when every thread is busy and keeps idle threads for a
// while before they end. A task that throws is logged under the pool's name and the pool goes on.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

namespace kelvo::shell {

class WorkerPool {
 public:
  WorkerPool(std::string thread_name, std::chrono::seconds idle_keep);
  ~WorkerPool();  // lets running work finish; drops nothing already queued
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void post(std::function<void()> fn);
  // Waits until nothing is queued or running.
  void wait_idle();

 private:
  void worker();

  std::string name_;
  std::chrono::seconds idle_keep_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::condition_variable done_cv_;
  std::deque<std::function<void()>> queue_;
  int threads_ = 0;
  int idle_ = 0;
  int running_ = 0;
  bool stopping_ = false;
};

}  // namespace kelvo::shell
