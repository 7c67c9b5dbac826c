#pragma once
// The priority broker of Linux desktops: RealtimeKit on the system bus.
#include <chrono>

#include "platform/priority_broker.h"

namespace kelvo::platform::linux_impl {

class RealtimeKitBroker final : public PriorityBroker {
 public:
  // `timeout` bounds the whole request, including starting the service on demand.
  explicit RealtimeKitBroker(std::chrono::milliseconds timeout = std::chrono::seconds(5))
      : timeout_(timeout) {}
  std::expected<void, std::string> make_thread_high_priority(std::uint64_t thread_id,
                                                             int nice) override;

 private:
  std::chrono::milliseconds timeout_;
};

}  // namespace kelvo::platform::linux_impl
