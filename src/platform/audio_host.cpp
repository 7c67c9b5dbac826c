#include "platform/audio_host.h"

#include <fmt/format.h>

namespace kelvo::platform {

std::expected<DeviceSnapshot, SnapshotFailure> AudioHost::snapshot(std::chrono::milliseconds) {
  auto endpoints = this->endpoints();
  if (!endpoints) return std::unexpected(SnapshotFailure{false, std::move(endpoints.error())});
  return DeviceSnapshot{std::move(*endpoints), default_input(), default_output()};
}

}  // namespace kelvo::platform

namespace kelvo::platform::audio_error {

std::string backend(std::string_view description) {
  return fmt::format("A backend-specific error has occurred: {}", description);
}

}  // namespace kelvo::platform::audio_error
