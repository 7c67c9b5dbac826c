#pragma once
// Records the addresses it is asked to open; can be told to fail.
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/browser.h"

namespace kelvo::platform::fake {

class FakeBrowser final : public Browser {
 public:
  std::expected<void, std::string> open(std::string_view address) override {
    std::lock_guard lock(mu_);
    if (failure_) return std::unexpected(*failure_);
    opened_.emplace_back(address);
    return {};
  }
  void fail_with(std::optional<std::string> failure) {
    std::lock_guard lock(mu_);
    failure_ = std::move(failure);
  }
  std::vector<std::string> opened() const {
    std::lock_guard lock(mu_);
    return opened_;
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::string> opened_;
  std::optional<std::string> failure_;
};

}  // namespace kelvo::platform::fake
