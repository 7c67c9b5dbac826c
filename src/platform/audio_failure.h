#pragma once
// Why the audio devices could not do what was asked: the kind, which callers decide on, and the
// user's text, which they show or log as it stands.
#include <string>
#include <string_view>

namespace kelvo::platform {

struct AudioFailure {
  enum Kind {
    NoDevice,     // the system has no device of the kind asked for (no default output)
    DeviceGone,   // the device went away: unplugged, or removed from the system
    Unsupported,  // the device refuses what was asked: the other direction, a configuration
    TimedOut,     // the sound server did not answer in time
    Failed,       // anything else: no sound server, a lost connection, a refusal of the server
  } kind;
  std::string text;
};

// The texts of the failures with fixed texts, and the form of every other one.
namespace audio_error {
inline constexpr std::string_view kDeviceGone =
    "The requested device is no longer available. For example, it has been unplugged.";
inline constexpr std::string_view kStreamDeviceGone =
    "the device associated with the stream is no longer available";
inline constexpr std::string_view kStreamTypeNotSupported =
    "The requested stream type is not supported by the device.";
inline constexpr std::string_view kConfigNotSupported =
    "The requested stream configuration is not supported by the device.";

// The device went away (as a device, or as the device of a stream that was starting).
AudioFailure device_gone();
AudioFailure stream_device_gone();
// The other direction's configuration was asked for; the stream configuration is refused.
AudioFailure stream_type_not_supported();
AudioFailure config_not_supported();
// Any other failure, with the platform's own description: "A backend-specific error has
// occurred: {}".
AudioFailure backend(AudioFailure::Kind kind, std::string_view description);
// The same for a failure of the sound server's connection, keeping its kind.
AudioFailure backend(const AudioFailure& failure);
}  // namespace audio_error

}  // namespace kelvo::platform
