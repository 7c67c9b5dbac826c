#pragma once
// An in-memory credential store for tests, with scriptable failures.
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "platform/credential_store.h"

namespace kelvo::platform::fake {

class MemoryCredentialStore final : public CredentialStore {
 public:
  std::expected<std::optional<std::string>, StoreFailure> read(std::string_view service,
                                                               std::string_view user) override {
    std::lock_guard lock(mu_);
    if (failure_) return std::unexpected(*failure_);
    auto it = entries_.find({std::string(service), std::string(user)});
    if (it == entries_.end()) return std::optional<std::string>();
    return std::optional<std::string>(it->second);
  }
  std::expected<void, StoreFailure> write(std::string_view service, std::string_view user,
                                          std::string_view secret) override {
    std::lock_guard lock(mu_);
    if (failure_) return std::unexpected(*failure_);
    entries_[{std::string(service), std::string(user)}] = std::string(secret);
    return {};
  }
  std::expected<void, StoreFailure> erase(std::string_view service,
                                          std::string_view user) override {
    std::lock_guard lock(mu_);
    if (failure_) return std::unexpected(*failure_);
    entries_.erase({std::string(service), std::string(user)});
    return {};
  }

  // Every later call fails with `failure` (none: calls work again).
  void fail_with(std::optional<StoreFailure> failure) {
    std::lock_guard lock(mu_);
    failure_ = std::move(failure);
  }
  std::optional<std::string> entry(std::string_view service, std::string_view user) const {
    std::lock_guard lock(mu_);
    auto it = entries_.find({std::string(service), std::string(user)});
    if (it == entries_.end()) return std::nullopt;
    return it->second;
  }

 private:
  mutable std::mutex mu_;
  std::map<std::pair<std::string, std::string>, std::string> entries_;
  std::optional<StoreFailure> failure_;
};

}  // namespace kelvo::platform::fake
