#pragma once
// Records the notifications it is asked to show; can be told to fail.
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
    std::lock_guard lock(mu_);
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

 private:
  mutable std::mutex mu_;
  std::vector<Shown> shown_;
  std::optional<std::string> failure_;
};

}  // namespace kelvo::platform::fake
