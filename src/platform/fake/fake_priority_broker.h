#pragma once
// Records the priority requests it gets; grants them unless told to refuse.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/priority_broker.h"

namespace kelvo::platform::fake {

class FakePriorityBroker final : public PriorityBroker {
 public:
  struct Request {
    std::uint64_t thread_id;
    int nice;
    bool operator==(const Request&) const = default;
  };
  std::expected<void, std::string> make_thread_high_priority(std::uint64_t thread_id,
                                                             int nice) override {
    std::lock_guard lock(mu_);
    requests_.push_back({thread_id, nice});
    if (refusal_) return std::unexpected(*refusal_);
    return {};
  }
  void refuse_with(std::optional<std::string> refusal) {
    std::lock_guard lock(mu_);
    refusal_ = std::move(refusal);
  }
  std::vector<Request> requests() const {
    std::lock_guard lock(mu_);
    return requests_;
  }

 private:
  mutable std::mutex mu_;
  std::vector<Request> requests_;
  std::optional<std::string> refusal_;
};

}  // namespace kelvo::platform::fake
