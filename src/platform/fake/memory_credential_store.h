#pragma once
// An in-memory credential store for tests, with scriptable failures and a gate that holds
// calls, as a store that is slow to answer.
#include <chrono>
#include <condition_variable>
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
    pass_gate();
    std::lock_guard lock(mu_);
    if (failure_) return std::unexpected(*failure_);
    auto it = entries_.find({std::string(service), std::string(user)});
    if (it == entries_.end()) return std::optional<std::string>();
    return std::optional<std::string>(it->second);
  }
  std::expected<void, StoreFailure> write(std::string_view service, std::string_view user,
                                          std::string_view secret) override {
    pass_gate();
    std::lock_guard lock(mu_);
    if (failure_) return std::unexpected(*failure_);
    entries_[{std::string(service), std::string(user)}] = std::string(secret);
    return {};
  }
  std::expected<void, StoreFailure> erase(std::string_view service,
                                          std::string_view user) override {
    pass_gate();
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
  // Later calls wait until release(), each at most `limit` (so that a caller that should not
  // have waited still ends).
  void hold(std::chrono::milliseconds limit = std::chrono::seconds(2)) {
    std::lock_guard lock(gate_mu_);
    held_ = true;
    limit_ = limit;
  }
  void release() {
    {
      std::lock_guard lock(gate_mu_);
      held_ = false;
    }
    gate_cv_.notify_all();
  }
  // How many calls are waiting at the gate now.
  int waiting() const {
    std::lock_guard lock(gate_mu_);
    return waiting_;
  }
  std::optional<std::string> entry(std::string_view service, std::string_view user) const {
    std::lock_guard lock(mu_);
    auto it = entries_.find({std::string(service), std::string(user)});
    if (it == entries_.end()) return std::nullopt;
    return it->second;
  }

 private:
  void pass_gate() {
    std::unique_lock lock(gate_mu_);
    ++waiting_;
    gate_cv_.wait_for(lock, limit_, [this] { return !held_; });
    --waiting_;
  }

  mutable std::mutex gate_mu_;
  std::condition_variable gate_cv_;
  bool held_ = false;
  std::chrono::milliseconds limit_{0};
  int waiting_ = 0;
  mutable std::mutex mu_;
  std::map<std::pair<std::string, std::string>, std::string> entries_;
  std::optional<StoreFailure> failure_;
};

}  // namespace kelvo::platform::fake
