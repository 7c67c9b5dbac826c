#pragma once
// Audio output on PulseAudio (also served by PipeWire's pulse server): devices are the sinks,
// named by their descriptions; an output stream is a chosen sink, and each sink made on it is a
// playback stream of its own (pause corks it, stop flushes it). One connection is kept ready
// between playbacks so that a short sound starts quickly; it is made again when it was lost.
#include <memory>
#include <mutex>

#include "platform/audio_output.h"

namespace kelvo::platform::linux_impl {

class PulseConnection;

class PulseOutput final : public AudioOutput {
 public:
  PulseOutput();
  ~PulseOutput() override;

  std::expected<std::vector<OutputDevice>, std::string> output_devices() override;
  std::expected<std::unique_ptr<OutputStream>, std::string> open_device(const OutputDevice& device) override;
  std::expected<std::unique_ptr<OutputStream>, OutputFailure> open_default() override;

 private:
  // The connection, made again when there is none or it was lost.
  std::expected<std::shared_ptr<PulseConnection>, std::string> connection();

  std::mutex mu_;
  std::shared_ptr<PulseConnection> connection_;
};

}  // namespace kelvo::platform::linux_impl
