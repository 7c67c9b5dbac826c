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

#include "platform/audio_failure.h"

namespace kelvo::platform {

// The sample formats that the system's devices deliver samples in; input streams are built for
// all but U8.
enum class SampleFormat { U8, I16, I32, F32 };

// Its name in texts: "U8", "I16", "I32" or "F32".
constexpr std::string_view sample_format_name(SampleFormat format) {
  constexpr std::string_view kNames[] = {"U8", "I16", "I32", "F32"};
  return kNames[static_cast<std::size_t>(format)];
}

// Channel count, sample rate in Hz and sample format of an endpoint or a stream.
struct StreamConfig {
  unsigned channels = 0;
  unsigned rate = 0;
  SampleFormat format = SampleFormat::F32;
  bool operator==(const StreamConfig&) const = default;
};

// One buffer of interleaved samples in the stream's own sample type (one of the three that
// input streams are built for).
using InputBuffer = std::variant<std::span<const float>, std::span<const std::int32_t>,
                                 std::span<const std::int16_t>>;

struct InputCallbacks {
  // Every buffer, on the stream's own thread. It must not block.
  std::function<void(const InputBuffer&)> data;
  // Every error on the running stream (the device is gone, the server went away), on the same
  // thread. The stream keeps existing until it is released.
  std::function<void(const AudioFailure&)> error;
};

// An input stream; releasing it ends the capture, and no callback runs once the destructor has
// returned.
class InputStream {
 public:
  virtual ~InputStream() = default;
  virtual std::expected<void, AudioFailure> start() = 0;
};

// Which way audio goes at an endpoint: captured from it (an input) or played on it (an output).
enum class Direction { Input, Output };

class AudioEndpoint {
 public:
  virtual ~AudioEndpoint() = default;
  // The display name; an error when it can't be read.
  virtual std::expected<std::string, AudioFailure> name() const = 0;
  // The way audio goes at it: an input, or an output.
  virtual Direction direction() const = 0;
  // The default configuration of the direction; asking for the other direction fails with
  // `kStreamTypeNotSupported`.
  virtual std::expected<StreamConfig, AudioFailure> default_input_config() const = 0;
  virtual std::expected<StreamConfig, AudioFailure> default_output_config() const = 0;
  // An input stream with `config`'s channels, rate and sample format (F32, I32 or I16), not yet
  // started. A rate of 0 is refused (`kConfigNotSupported`), and so is a channel count the
  // system has no devices for.
  virtual std::expected<std::unique_ptr<InputStream>, AudioFailure> build_input_stream(
      const StreamConfig& config, InputCallbacks callbacks) = 0;
};

// Everything a device list needs, as the system had it at one moment.
struct DeviceSnapshot {
  std::vector<std::unique_ptr<AudioEndpoint>> endpoints;  // inputs and outputs, the system's order
  std::unique_ptr<AudioEndpoint> default_input;           // none when there is none
  std::unique_ptr<AudioEndpoint> default_output;
};

// What the audio device layer asks of the system. Each call looks afresh; any thread may call.
class AudioHost {
 public:
  virtual ~AudioHost() = default;
  // The endpoints and both defaults together, within `bound` for the whole question: `TimedOut`
  // when the system did not answer within it, `Failed` when it has no devices to tell of (no
  // sound server at all). This form asks the three questions below one after the other.
  virtual std::expected<DeviceSnapshot, AudioFailure> snapshot(std::chrono::milliseconds bound);
  // All endpoints, inputs and outputs, in the system's order.
  virtual std::expected<std::vector<std::unique_ptr<AudioEndpoint>>, AudioFailure> endpoints() = 0;
  // The system's default input (output) endpoint; none when there is none.
  virtual std::unique_ptr<AudioEndpoint> default_input() = 0;
  virtual std::unique_ptr<AudioEndpoint> default_output() = 0;
};

}  // namespace kelvo::platform
