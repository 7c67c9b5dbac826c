#include "app/worker_pool.h"

#include <pthread.h>

#include <thread>

#include "base/catch_all.h"

namespace kelvo::app {

void start_detached_thread(std::function<void()> fn) { std::thread(std::move(fn)).detach(); }

WorkerPool::WorkerPool(std::string thread_name, std::chrono::seconds idle_keep,
                       ThreadStarter start_thread)
    : name_(std::move(thread_name)),
      idle_keep_(idle_keep),
      start_thread_(std::move(start_thread)) {}

WorkerPool::~WorkerPool() {
  std::unique_lock lock(mu_);
  stopping_ = true;
  cv_.notify_all();
  done_cv_.wait(lock, [&] { return threads_ == 0; });
}

void WorkerPool::post(std::function<void()> fn) {
  std::lock_guard lock(mu_);
  queue_.push_back(std::move(fn));
  if (idle_ > static_cast<int>(queue_.size()) - 1) {
    cv_.notify_one();
    return;
  }
  ++threads_;
  try {
    start_thread_([this] { worker(); });
  } catch (...) {
    // Nobody will run it: the caller learns so, and the pool is as it was.
    --threads_;
    queue_.pop_back();
    done_cv_.notify_all();
    throw;
  }
}

void WorkerPool::wait_idle() {
  std::unique_lock lock(mu_);
  done_cv_.wait(lock, [&] { return queue_.empty() && running_ == 0; });
}

void WorkerPool::worker() {
  pthread_setname_np(pthread_self(), name_.substr(0, 15).c_str());
  std::unique_lock lock(mu_);
  for (;;) {
    if (queue_.empty()) {
      if (stopping_) break;
      ++idle_;
      bool woke = cv_.wait_for(lock, idle_keep_, [&] { return !queue_.empty() || stopping_; });
      --idle_;
      if (!woke) break;
      continue;
    }
    auto fn = std::move(queue_.front());
    queue_.pop_front();
    ++running_;
    lock.unlock();
    base::catch_all(name_, fn);  // a throwing task ends alone; the thread serves on
    lock.lock();
    if (--running_ == 0 && queue_.empty()) done_cv_.notify_all();
  }
  --threads_;
  done_cv_.notify_all();
}

}  // namespace kelvo::app
