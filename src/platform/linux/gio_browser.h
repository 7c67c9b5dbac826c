#pragma once
// The browser through GIO's default handler for the address's scheme.
#include "platform/browser.h"

namespace kelvo::platform::linux_impl {

class GioBrowser final : public Browser {
 public:
  std::expected<void, std::string> open(std::string_view address) override;
};

}  // namespace kelvo::platform::linux_impl
