#pragma once
// Launch at log-in for tests: an on/off flag with a scriptable failure.
#include <mutex>
#include <optional>
#include <string>

#include "platform/autostart.h"

namespace kelvo::platform::fake {

class FakeAutostart final : public Autostart {
 public:
  std::expected<void, std::string> enable() override { return change(true); }
  std::expected<void, std::string> disable() override { return change(false); }

  std::optional<bool> enabled() const {  // none until the first successful change
    std::lock_guard lock(mu_);
    return enabled_;
  }
  void fail_with(std::optional<std::string> error) {
    std::lock_guard lock(mu_);
    error_ = std::move(error);
  }

 private:
  std::expected<void, std::string> change(bool on) {
    std::lock_guard lock(mu_);
    if (error_) return std::unexpected(*error_);
    enabled_ = on;
    return {};
  }
  mutable std::mutex mu_;
  std::optional<bool> enabled_;
  std::optional<std::string> error_;
};

}  // namespace kelvo::platform::fake
