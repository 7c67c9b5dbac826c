#include "app/worker_pool.h"

#include <pthread.h>

#include <algorithm>
#include <system_error>

#include "base/catch_all.h"
#include "base/log.h"

namespace kelvo::app {

void WorkInFlight::add() {
  std::lock_guard lock(mu_);
  ++count_;
}

void WorkInFlight::finish() {
  std::lock_guard lock(mu_);
  if (--count_ == 0) none_cv_.notify_all();
}

void WorkInFlight::wait_none() {
  std::unique_lock lock(mu_);
  if (count_ == 0) return;
  lock.unlock();
  tell_end_wait(std::thread::id());
  lock.lock();
  none_cv_.wait(lock, [&] { return count_ == 0; });
}

WorkerPool::WorkerPool(std::string thread_name, PoolSize size, ThreadStarter start_thread,
                       RunLater run_later, WorkInFlight& in_flight)
    : name_(std::move(thread_name)),
      size_(size),
      run_later_(std::move(run_later)),
      in_flight_(in_flight),
      group_(std::move(start_thread)) {
  size_.ceiling = std::max(size_.ceiling, 1);
  threads_ = 1;
  starting_ = 1;
  if (auto started = group_.start([this] { worker(true); }); !started)
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                            name_ + ": " + started.error());
}

WorkerPool::~WorkerPool() {
  {
    // The work still queued may need the pool to grow (work waiting on work of its own pool),
    // so the pool stops only once it has none.
    std::unique_lock lock(mu_);
    done_cv_.wait(lock, [&] { return queue_.empty() && running_ == 0; });
    stopping_ = true;
  }
  cv_.notify_all();
  group_.join_all();
}

void WorkerPool::post(std::function<void()> fn) {
  in_flight_.add();
  int reserved = 0;
  {
    std::lock_guard lock(mu_);
    queue_.push_back(std::move(fn));
    if (idle_ > 0) cv_.notify_one();
    reserved = reserve_threads_locked();
  }
  start_threads(reserved);
}

int WorkerPool::reserve_threads_locked() {
  const int unserved = static_cast<int>(queue_.size()) - idle_ - starting_;
  const int count = std::min(unserved, size_.ceiling - threads_);
  if (count <= 0 || stopping_) return 0;
  threads_ += count;
  starting_ += count;
  return count;
}

void WorkerPool::start_threads(int count) {
  if (count <= 0) return;
  int started = 0;
  std::string refusal;
  for (; started < count; ++started) {
    if (auto thread = group_.start([this] { worker(false); }); !thread) {
      refusal = std::move(thread.error());
      break;
    }
  }
  bool starts_again = false;
  bool first_refusal = false;
  bool arrange_retry = false;
  {
    std::lock_guard lock(mu_);
    const int unstarted = count - started;
    threads_ -= unstarted;
    starting_ -= unstarted;
    if (unstarted == 0) {
      starts_again = std::exchange(refused_, false);
    } else {
      // The work stays queued for the next free thread; the pool tries again in a moment.
      first_refusal = !std::exchange(refused_, true);
      arrange_retry = !std::exchange(grow_pending_, true);
    }
  }
  if (starts_again) log::info(log::kApp, "{}: new threads start again", name_);
  if (first_refusal)
    log::warn(log::kApp, "{}: no new thread ({}); work waits for a free one", name_, refusal);
  if (arrange_retry) run_later_(kGrowAgainAfter, [this] { grow_again(); });
}

void WorkerPool::grow_again() {
  int reserved = 0;
  {
    std::lock_guard lock(mu_);
    grow_pending_ = false;
    reserved = reserve_threads_locked();
  }
  start_threads(reserved);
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
        woke = cv_.wait_for(lock, size_.idle_keep, ready);
      --idle_;
      if (!woke) break;
      continue;
    }
    auto fn = std::move(queue_.front());
    queue_.pop_front();
    ++running_;
    lock.unlock();
    base::catch_all(name_, fn);  // a throwing task ends alone; the thread serves on
    // The task and its captures go outside the lock: a capture may give this pool work.
    fn = nullptr;
    in_flight_.finish();
    lock.lock();
    if (--running_ == 0 && queue_.empty()) done_cv_.notify_all();
  }
  --threads_;
}

}  // namespace kelvo::app
