#pragma once
// An unbounded channel with many senders and one receiver: sending never blocks; the receiver
// waits for the next item, with or without a bound, or takes what is waiting.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

namespace kelvo::base {

template <class T>
class Channel {
 public:
  // Dropped without notice once the receiver has closed the channel.
  void send(T item) {
    {
      std::lock_guard lock(mu_);
      if (closed_) return;
      queue_.push_back(std::move(item));
    }
    cv_.notify_one();
  }
  // The next item, waiting as long as it takes.
  T receive() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return !queue_.empty(); });
    return pop_front();
  }
  // The next item, waiting at most `timeout`; none when nothing came in time.
  std::optional<T> receive(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mu_);
    if (!cv_.wait_for(lock, timeout, [&] { return !queue_.empty(); })) return std::nullopt;
    return pop_front();
  }
  std::optional<T> try_receive() { return receive(std::chrono::milliseconds(0)); }
  // Everything waiting, oldest first, without waiting.
  std::vector<T> take_all() {
    std::lock_guard lock(mu_);
    std::vector<T> items;
    items.reserve(queue_.size());
    for (auto& item : queue_) items.push_back(std::move(item));
    queue_.clear();
    return items;
  }
  // Drops everything waiting.
  void clear() {
    std::lock_guard lock(mu_);
    queue_.clear();
  }
  // Later sends are dropped; what was waiting is dropped too.
  void close() {
    std::lock_guard lock(mu_);
    closed_ = true;
    queue_.clear();
  }

 private:
  T pop_front() {  // with `mu_` held and an item waiting
    T item = std::move(queue_.front());
    queue_.pop_front();
    return item;
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<T> queue_;
  bool closed_ = false;
};

}  // namespace kelvo::base
