#pragma once
// Raises a thread's scheduling priority on the process's behalf, where the process may not
// raise it itself (an unprivileged user cannot lower a nice value).
#include <cstdint>
#include <expected>
#include <string>

namespace kelvo::platform {

class PriorityBroker {
 public:
  virtual ~PriorityBroker() = default;
  // Asks for thread `thread_id` of this process to run at nice level `nice`. The error says
  // who refused and why.
  virtual std::expected<void, std::string> make_thread_high_priority(std::uint64_t thread_id,
                                                                     int nice) = 0;
};

}  // namespace kelvo::platform
