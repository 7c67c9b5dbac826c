#pragma once
// A headless audio output for tests: devices by name, sinks that play until the test finishes
// them (or at once, when told so) and record what they were given, and a gate that holds every
// opening of an output until the test lets it go.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/audio_output.h"

namespace kelvo::platform::fake {

class FakeAudioSink final : public AudioSink {
 public:
  explicit FakeAudioSink(bool play_at_once = false) : play_at_once_(play_at_once) {}
  void append(std::vector<float> samples) override;
  void wait_until_done() override;
  void stop() override;
  void pause() override;
  void resume() override;
  bool paused() const override;

  // Test side: the queued audio has played to its end (or its device went away); a paused
  // sink keeps its waiter until it is resumed.
  void finish();
  bool stopped() const;
  std::size_t samples() const;
  std::vector<float> float_samples() const;

 private:
  void queued(std::size_t n);

  mutable std::mutex mu_;
  std::condition_variable changed_;
  bool play_at_once_;
  bool done_ = false;
  bool stopped_ = false;
  bool paused_ = false;
  std::size_t samples_ = 0;
  std::vector<float> floats_;
};

class FakeAudioOutput final : public AudioOutput {
 public:
  struct Opened {
    std::optional<std::string> device;  // none: the default output
    PcmFormat format;
    std::shared_ptr<FakeAudioSink> sink;
  };

  FakeAudioOutput();

  std::expected<std::vector<OutputDevice>, AudioFailure> output_devices() override;
  std::expected<std::unique_ptr<OutputStream>, AudioFailure> open_device(const OutputDevice& device,
                                                                         PcmFormat format) override;
  std::expected<std::unique_ptr<OutputStream>, AudioFailure> open_default(
      PcmFormat format) override;

  // What a device that refuses its stream answers an opening.
  static constexpr std::string_view kRefusal = "the device refused the stream";
  // The devices of these names refuse every opening (the default output too, when it is one).
  void refuse(std::vector<std::string> names);
  // Every opening tried so far, in order: the device's name, or "(default)".
  std::vector<std::string> attempts() const;

  // The devices in list order; `default_index` none: the system has no default output.
  void set_devices(std::vector<std::string> names, std::optional<std::size_t> default_index);
  // Every opening of an output fails (`Failed`) with this description (none: they open).
  void fail_with(std::optional<std::string> failure);
  // Making a sink fails with this description.
  void fail_sinks_with(std::optional<std::string> failure);
  // Sinks finish as soon as their audio is queued.
  void play_at_once(bool on);
  // While held, every opening waits; wait_for_held_openings tells when `count` of them wait.
  void hold_openings(bool on);
  bool wait_for_held_openings(std::size_t count,
                              std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

  std::vector<Opened> opened() const;
  std::size_t streams_opened() const;
  // Waits (bounded) until `count` sinks were made; the latest of them, if there are enough.
  std::shared_ptr<FakeAudioSink> wait_for_sink(
      std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

 private:
  class Stream;
  bool refuses(std::size_t index) const;  // with `mu_` held
  void pass_gate(std::unique_lock<std::mutex>& lock);
  std::expected<std::shared_ptr<AudioSink>, AudioFailure> make_sink(
      const std::optional<std::string>& device, PcmFormat format);

  mutable std::mutex mu_;
  mutable std::condition_variable changed_;
  std::vector<std::string> devices_;
  std::optional<std::size_t> default_index_;
  std::vector<Opened> opened_;
  std::size_t streams_ = 0;
  std::optional<std::string> failure_;
  std::optional<std::string> sink_failure_;
  bool play_at_once_ = false;
  bool held_ = false;
  std::size_t waiting_ = 0;
  std::vector<std::string> refused_;
  std::vector<std::string> attempts_;
};

}  // namespace kelvo::platform::fake
