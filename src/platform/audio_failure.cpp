#include "platform/audio_failure.h"

#include <fmt/format.h>

namespace kelvo::platform::audio_error {

AudioFailure device_gone() { return {AudioFailure::DeviceGone, std::string(kDeviceGone)}; }

AudioFailure stream_device_gone() {
  return {AudioFailure::DeviceGone, std::string(kStreamDeviceGone)};
}

AudioFailure stream_type_not_supported() {
  return {AudioFailure::Unsupported, std::string(kStreamTypeNotSupported)};
}

AudioFailure config_not_supported() {
  return {AudioFailure::Unsupported, std::string(kConfigNotSupported)};
}

AudioFailure backend(AudioFailure::Kind kind, std::string_view description) {
  return {kind, fmt::format("A backend-specific error has occurred: {}", description)};
}

AudioFailure backend(const AudioFailure& failure) { return backend(failure.kind, failure.text); }

}  // namespace kelvo::platform::audio_error
