#pragma once
// The audio devices of the system and input streams on them. Endpoints are the system's inputs
// (microphones and other capture devices) and outputs (speakers); an input stream built on an
// output endpoint captures what that endpoint plays (loopback).
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kelvo::platform {

enum class SampleFormat { I8, I16, I32, I64, U8, U16, U32, U64, F32, F64 };

// Its name in texts: "I8", "U16", "F32" and so on.
constexpr std::string_view sample_format_name(SampleFormat format) {
  constexpr std::string_view kNames[] = {"I8",  "I16", "I32", "I64", "U8",
                                         "U16", "U32", "U64", "F32", "F64"};
  return kNames[static_cast<std::size_t>(format)];
}

// Channel count, sample rate in Hz and sample format of an endpoint or a stream.
struct StreamConfig {
  unsigned channels = 0;
  unsigned rate = 0;
  SampleFormat format = SampleFormat::F32;
  bool operator==(const StreamConfig&) const = default;
};

// The error texts of this layer, for the failures that callers tell apart.
namespace audio_error {
inline constexpr std::string_view kDeviceGone =
    "The requested device is no longer available. For example, it has been unplugged.";
inline constexpr std::string_view kStreamDeviceGone =
    "the device associated with the stream is no longer available";
inline constexpr std::string_view kStreamTypeNotSupported =
    "The requested stream type is not supported by the device.";
inline constexpr std::string_view kConfigNotSupported =
    "The requested stream configuration is not supported by the device.";
inline constexpr std::string_view kInvalidArgument =
    "The requested device does not support this capability (invalid argument)";
// Any other failure, with the platform's own description.
std::string backend(std::string_view description);
}  // namespace audio_error

// One buffer of interleaved samples in the stream's own sample type (one of the four that
// input streams are built for).
using InputBuffer = std::variant<std::span<const float>, std::span<const std::int32_t>,
                                 std::span<const std::int16_t>, std::span<const std::uint16_t>>;

struct InputCallbacks {
  // Every buffer, on the stream's own thread. It must not block.
  std::function<void(const InputBuffer&)> data;
  // Every error on the running stream (the device is gone, the server went away), on the same
  // thread. The stream keeps existing until it is released.
  std::function<void(const std::string&)> error;
};

// An input stream; releasing it ends the capture, and no callback runs once the destructor has
// returned.
class InputStream {
 public:
  virtual ~InputStream() = default;
  virtual std::expected<void, std::string> start() = 0;
};

// Which way audio goes at an endpoint: captured from it (an input) or played on it (an output).
enum class Direction { Input, Output };

class AudioEndpoint {
 public:
  virtual ~AudioEndpoint() = default;
  // The display name; an error when it can't be read.
  virtual std::expected<std::string, std::string> name() const = 0;
  // Whether it has at least one supported input (output) configuration; an error when they
  // can't be read.
  virtual std::expected<bool, std::string> has_input_configs() const = 0;
  virtual std::expected<bool, std::string> has_output_configs() const = 0;
  // The default configuration of the direction; asking for the other direction fails with
  // `kStreamTypeNotSupported`.
  virtual std::expected<StreamConfig, std::string> default_input_config() const = 0;
  virtual std::expected<StreamConfig, std::string> default_output_config() const = 0;
  // An input stream with `config`'s channels, rate and sample format (F32, I32, I16 or U16),
  // not yet started. A rate of 0 is refused (`kConfigNotSupported`), and so is a channel count
  // the system has no devices for.
  virtual std::expected<std::unique_ptr<InputStream>, std::string> build_input_stream(
      const StreamConfig& config, InputCallbacks callbacks) = 0;
};

// Everything a device list needs, as the system had it at one moment.
struct DeviceSnapshot {
  std::vector<std::unique_ptr<AudioEndpoint>> endpoints;  // inputs and outputs, the system's order
  std::unique_ptr<AudioEndpoint> default_input;           // none when there is none
  std::unique_ptr<AudioEndpoint> default_output;
};

// Why no snapshot came: the system did not answer within the bound (`timed_out`), or it has no
// devices to tell of (no sound server at all).
struct SnapshotFailure {
  bool timed_out = false;
  std::string detail;
};

// What the audio device layer asks of the system. Each call looks afresh; any thread may call.
class AudioHost {
 public:
  virtual ~AudioHost() = default;
  // The endpoints and both defaults together, within `bound` for the whole question. This form
  // asks the three questions below one after the other.
  virtual std::expected<DeviceSnapshot, SnapshotFailure> snapshot(std::chrono::milliseconds bound);
  // All endpoints, inputs and outputs, in the system's order.
  virtual std::expected<std::vector<std::unique_ptr<AudioEndpoint>>, std::string> endpoints() = 0;
  // The system's default input (output) endpoint; none when there is none.
  virtual std::unique_ptr<AudioEndpoint> default_input() = 0;
  virtual std::unique_ptr<AudioEndpoint> default_output() = 0;
};

}  // namespace kelvo::platform
