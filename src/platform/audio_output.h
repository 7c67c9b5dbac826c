#pragma once
// Audio output: output streams on the system's output devices, and sinks (play queues) on them.
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio_failure.h"

namespace kelvo::platform {

// The rate and channel count of the samples given to a sink (interleaved).
struct PcmFormat {
  unsigned rate = 0;
  unsigned channels = 0;
  bool operator==(const PcmFormat&) const = default;
};

// One play queue on an open output stream. Control calls may come from any thread; releasing
// the last reference stops it.
class AudioSink {
 public:
  virtual ~AudioSink() = default;
  // Queues samples (full scale ±1) after those already queued; the first ones start to sound at
  // once. The sink takes them over as they are: callers convert beforehand, so that the call is
  // short whatever the length.
  virtual void append(std::vector<float> samples) = 0;
  // Returns once everything queued has played, or once the sink was stopped or its device
  // went away; a paused sink keeps the caller waiting.
  virtual void wait_until_done() = 0;
  virtual void stop() = 0;  // drops what is queued; a caller waiting on the sink returns at once
  virtual void pause() = 0;
  virtual void resume() = 0;
  virtual bool paused() const = 0;
};

// An open output device: a stream on it in one sample format, connected and ready when the
// opening succeeded. Closing it (releasing it) silences every sink made on it.
class OutputStream {
 public:
  virtual ~OutputStream() = default;
  // A play queue in the stream's format: the first one is the stream that was opened, later
  // ones are further streams on the same device. The error's text is the output library's
  // description of the failure.
  virtual std::expected<std::shared_ptr<AudioSink>, AudioFailure> make_sink() = 0;
};

// One output device as the system lists it.
struct OutputDevice {
  std::string name;  // the display name; empty when it can't be read
  std::string id;    // how the output library opens it
};

class AudioOutput {
 public:
  virtual ~AudioOutput() = default;
  // The output devices in the system's order; the error when the list can't be read. Errors'
  // texts are the output library's descriptions.
  virtual std::expected<std::vector<OutputDevice>, AudioFailure> output_devices() = 0;
  // Opens the device for samples of `format`: fails when the device is gone or refuses the
  // stream, so that the caller can fall back to another one.
  virtual std::expected<std::unique_ptr<OutputStream>, AudioFailure> open_device(
      const OutputDevice& device, PcmFormat format) = 0;
  // The same for the system's default output; `NoDevice`, with an empty text, when there is
  // none.
  virtual std::expected<std::unique_ptr<OutputStream>, AudioFailure> open_default(
      PcmFormat format) = 0;
};

}  // namespace kelvo::platform
