#include "platform/audio_host.h"

#include <fmt/format.h>

namespace kelvo::platform::audio_error {

std::string backend(std::string_view description) {
  return fmt::format("A backend-specific error has occurred: {}", description);
}

}  // namespace kelvo::platform::audio_error
