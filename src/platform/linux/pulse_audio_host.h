#pragma once
// The audio host on PulseAudio (and PipeWire's pulse server). Sources that are not monitors are
// the inputs, sinks the outputs, and an endpoint's name is the device's description. An input
// stream on a sink records the sink's monitor. Streams are never moved to another device by the
// server (an unplugged device fails the stream instead) and deliver fragments of about 20 ms.
// Questions go through the program's one shared connection and look afresh each time; each
// input stream has a connection, and so a loop thread, of its own.
#include "platform/audio_host.h"

namespace kelvo::platform::linux_impl {

class PulseAudioHost final : public AudioHost {
 public:
  // One round of questions: the server's defaults and both lists, under the one bound.
  std::expected<DeviceSnapshot, AudioFailure> snapshot(std::chrono::milliseconds bound) override;
  std::expected<std::vector<std::unique_ptr<AudioEndpoint>>, AudioFailure> endpoints() override;
  std::unique_ptr<AudioEndpoint> default_input() override;
  std::unique_ptr<AudioEndpoint> default_output() override;
};

}  // namespace kelvo::platform::linux_impl
