#include "platform/audio_host.h"

namespace kelvo::platform {

std::expected<DeviceSnapshot, AudioFailure> AudioHost::snapshot(std::chrono::milliseconds) {
  auto endpoints = this->endpoints();
  if (!endpoints) return std::unexpected(std::move(endpoints.error()));
  return DeviceSnapshot{std::move(*endpoints), default_input(), default_output()};
}

}  // namespace kelvo::platform
