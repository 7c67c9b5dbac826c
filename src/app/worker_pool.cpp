#include "app/worker_pool.h"

#include <pthread.h>

#include <system_error>
#include <thread>

#include "base/catch_all.h"
#include "base/log.h"

namespace kelvo::app {

std::expected<void, std::string> start_detached_thread(std::function<void()> fn) {
  try {
    std::thread(std::move(fn)).detach();
  } catch (const std::system_error& e) {
    return std::unexpected(e.code().message());
  }
  return {};
}

WorkerPool::WorkerPool(std::string thread_name, std::chrono::seconds idle_keep,
                       ThreadStarter start_thread, RunLater run_later)
    : name_(std::move(thread_name)),
      idle_keep_(idle_keep),
      start_thread_(std::move(start_thread)),
      run_later_(std::move(run_later)) {
  threads_ = 1;
  starting_ = 1;
  if (auto started = start_thread_([this] { worker(true); }); !started)
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                            name_ + ": " + started.error());
}

WorkerPool::~WorkerPool() {
  std::unique_lock lock(mu_);
  stopping_ = true;
  cv_.notify_all();
  done_cv_.wait(lock, [&] { return threads_ == 0; });
}

void WorkerPool::post(std::function<void()> fn) {
  std::lock_guard lock(mu_);
  queue_.push_back(std::move(fn));
  if (idle_ > 0) cv_.notify_one();
  grow_locked();
}

void WorkerPool::grow_locked() {
  while (static_cast<int>(queue_.size()) > idle_ + starting_ && !stopping_) {
    ++threads_;
    ++starting_;
    auto started = start_thread_([this] { worker(false); });
    if (started) {
      if (std::exchange(refused_, false))
        log::info(log::kApp, "{}: new threads start again", name_);
      continue;
    }
    --threads_;
    --starting_;
    // The work stays queued for the next free thread; the pool tries again in a moment.
    if (!std::exchange(refused_, true))
      log::warn(log::kApp, "{}: no new thread ({}); work waits for a free one", name_,
                started.error());
    if (!std::exchange(grow_pending_, true)) run_later_(kGrowAgainAfter, [this] { grow_again(); });
    return;
  }
}

void WorkerPool::grow_again() {
  std::lock_guard lock(mu_);
  grow_pending_ = false;
  grow_locked();
}

void WorkerPool::wait_idle() {
  std::unique_lock lock(mu_);
  done_cv_.wait(lock, [&] { return queue_.empty() && running_ == 0; });
}

void WorkerPool::worker(bool kept) {
  pthread_setname_np(pthread_self(), name_.substr(0, 15).c_str());
  std::unique_lock lock(mu_);
  --starting_;
  for (;;) {
    if (queue_.empty()) {
      if (stopping_) break;
      ++idle_;
      const auto ready = [&] { return !queue_.empty() || stopping_; };
      bool woke = true;
      if (kept)
        cv_.wait(lock, ready);
      else
        woke = cv_.wait_for(lock, idle_keep_, ready);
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
