#pragma once
// A headless audio output for tests: sinks that play until the test finishes them (or at once,
// when told so) and record what they were given.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio_output.h"

namespace kelvo::platform::fake {

class FakeAudioSink final : public AudioSink {
 public:
  explicit FakeAudioSink(bool play_at_once = false) : play_at_once_(play_at_once) {}
  void append(std::span<const std::int16_t> samples) override;
  void wait_until_done() override;
  void stop() override;
  void pause() override;
  void resume() override;
  bool paused() const override;

  // Test side: the queued audio has played to its end.
  void finish();
  bool stopped() const;
  std::size_t samples() const;

 private:
  mutable std::mutex mu_;
  std::condition_variable changed_;
  bool play_at_once_;
  bool done_ = false;
  bool stopped_ = false;
  bool paused_ = false;
  std::size_t samples_ = 0;
};

class FakeAudioOutput final : public AudioOutput {
 public:
  struct Opened {
    std::optional<std::string> device;
    PcmFormat format;
    std::shared_ptr<FakeAudioSink> sink;
  };

  std::expected<std::shared_ptr<AudioSink>, std::string> open(const std::optional<std::string>& device,
                                                              PcmFormat format) override;

  void fail_with(std::optional<std::string> failure);
  // Sinks finish as soon as their audio is queued.
  void play_at_once(bool on);
  std::vector<Opened> opened() const;
  // Waits (bounded) until `count` sinks were opened; the latest of them, if there are enough.
  std::shared_ptr<FakeAudioSink> wait_for_sink(std::size_t count, std::chrono::milliseconds timeout =
                                                                      std::chrono::seconds(5)) const;

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable changed_;
  std::vector<Opened> opened_;
  std::optional<std::string> failure_;
  bool play_at_once_ = false;
};

}  // namespace kelvo::platform::fake
