#pragma once
// Records the notifications it is asked to show; can be told to fail, or to hold every call
// until released, as a notification service that is slow to answer does.
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/notifications.h"

namespace kelvo::platform::fake {

class FakeNotifications final : public Notifications {
 public:
  struct Shown {
    std::string title;
    std::string body;
    bool operator==(const Shown&) const = default;
  };

  std::expected<void, std::string> show(std::string_view title, std::string_view body) override {
    std::unique_lock lock(mu_);
    ++calls_;
    released_.wait(lock, [&] { return !held_; });
    if (failure_) return std::unexpected(*failure_);
    shown_.push_back({std::string(title), std::string(body)});
    return {};
  }
  void fail_with(std::optional<std::string> failure) {
    std::lock_guard lock(mu_);
    failure_ = std::move(failure);
  }
  std::vector<Shown> shown() const {
    std::lock_guard lock(mu_);
    return shown_;
  }
  // Calls of `show` so far, those still held included.
  int calls() const {
    std::lock_guard lock(mu_);
    return calls_;
  }
  void hold() {
    std::lock_guard lock(mu_);
    held_ = true;
  }
  void release() {
    {
      std::lock_guard lock(mu_);
      held_ = false;
    }
    released_.notify_all();
  }

 private:
  mutable std::mutex mu_;
  std::vector<Shown> shown_;
  std::optional<std::string> failure_;
  int calls_ = 0;
  bool held_ = false;
  std::condition_variable released_;
};

}  // namespace kelvo::platform::fake
