#pragma once
// Launch at log-in: an entry that starts the program with the arguments it was made with
// (["--hidden"]).
#include <expected>
#include <string>

namespace kelvo::platform {

class Autostart {
 public:
  virtual ~Autostart() = default;
  virtual std::expected<void, std::string> enable() = 0;
  // An absent entry counts as disabled.
  virtual std::expected<void, std::string> disable() = 0;
};

}  // namespace kelvo::platform
