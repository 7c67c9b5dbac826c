#pragma once
// Records the media keys and links it is handed; can be told to fail.
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/media_control.h"

namespace kelvo::platform::fake {

class FakeMediaControl final : public MediaControl {
 public:
  struct Press {
    MediaKey key;
    unsigned presses;
    bool operator==(const Press&) const = default;
  };

  std::expected<void, std::string> press(MediaKey key, unsigned presses) override {
    std::lock_guard lock(mu_);
    if (failure_) return std::unexpected(*failure_);
    presses_.push_back({key, presses});
    return {};
  }
  std::expected<void, std::string> open_uri(std::string_view uri) override {
    std::lock_guard lock(mu_);
    if (failure_) return std::unexpected(*failure_);
    opened_.emplace_back(uri);
    return {};
  }
  void fail_with(std::optional<std::string> failure) {
    std::lock_guard lock(mu_);
    failure_ = std::move(failure);
  }
  std::vector<Press> presses() const {
    std::lock_guard lock(mu_);
    return presses_;
  }
  std::vector<std::string> opened() const {
    std::lock_guard lock(mu_);
    return opened_;
  }

 private:
  mutable std::mutex mu_;
  std::vector<Press> presses_;
  std::vector<std::string> opened_;
  std::optional<std::string> failure_;
};

}  // namespace kelvo::platform::fake
