#pragma once
// Desktop notifications: a title and a body shown by the desktop's notification service.
#include <expected>
#include <string>
#include <string_view>

namespace kelvo::platform {

class Notifications {
 public:
  virtual ~Notifications() = default;
  // Shows one notification; the texts are plain text (never read as markup). Any thread. It
  // waits for the service's answer, which may take the service's whole time-out: work with a
  // clock running (an approval's wait) shows it beside that work, not before it.
  virtual std::expected<void, std::string> show(std::string_view title, std::string_view body) = 0;
};

}  // namespace kelvo::platform
