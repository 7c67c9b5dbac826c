#pragma once
// Audio output: a sink on an output device that plays decoded PCM.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace kelvo::platform {

// Interleaved signed 16-bit samples at this rate and channel count.
struct PcmFormat {
  unsigned rate = 0;
  unsigned channels = 0;
  bool operator==(const PcmFormat&) const = default;
};

// One stream on an output device. Control calls may come from any thread.
class AudioSink {
 public:
  virtual ~AudioSink() = default;
  // Queues samples after those already queued; playing starts with the first.
  virtual void append(std::span<const std::int16_t> samples) = 0;
  // Returns once everything queued has played, or at once after stop().
  virtual void wait_until_done() = 0;
  virtual void stop() = 0;  // a playback waiting on the sink returns at once
  virtual void pause() = 0;
  virtual void resume() = 0;
  virtual bool paused() const = 0;
};

class AudioOutput {
 public:
  virtual ~AudioOutput() = default;
  // A sink on the named output device, or on the system default for none.
  virtual std::expected<std::shared_ptr<AudioSink>, std::string> open(
      const std::optional<std::string>& device, PcmFormat format) = 0;
};

}  // namespace kelvo::platform
