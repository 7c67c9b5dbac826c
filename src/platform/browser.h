#pragma once
// Opens a web address in the user's browser.
#include <expected>
#include <string>
#include <string_view>

namespace kelvo::platform {

class Browser {
 public:
  virtual ~Browser() = default;
  // Starts the default handler with the address as its one argument and returns at once.
  virtual std::expected<void, std::string> open(std::string_view address) = 0;
};

}  // namespace kelvo::platform
