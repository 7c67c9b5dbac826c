#pragma once
// Audio output on PulseAudio (also served by PipeWire's pulse server): devices are the sinks,
// named by their descriptions; opening one connects a playback stream on it (so a sink that is
// gone or refuses fails the opening), and each sink made on it is a playback stream of its own
// (pause corks it, stop flushes it). Everything runs on the program's shared connection, kept
// ready between playbacks so that a short sound starts quickly and made again when it was lost.
#include <memory>

#include "platform/audio_output.h"

namespace kelvo::platform::linux_impl {

class PulseConnection;

class PulseOutput final : public AudioOutput {
 public:
  PulseOutput();
  ~PulseOutput() override;

  std::expected<std::vector<OutputDevice>, AudioFailure> output_devices() override;
  std::expected<std::unique_ptr<OutputStream>, AudioFailure> open_device(const OutputDevice& device,
                                                                         PcmFormat format) override;
  std::expected<std::unique_ptr<OutputStream>, AudioFailure> open_default(
      PcmFormat format) override;

 private:
  // The shared connection, made again when there is none or it was lost.
  std::expected<std::shared_ptr<PulseConnection>, AudioFailure> connection();
};

}  // namespace kelvo::platform::linux_impl
