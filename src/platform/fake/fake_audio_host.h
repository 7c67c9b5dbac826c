#pragma once
// A headless audio host for tests: endpoints as the test describes them, and input streams that
// the test feeds buffers and errors into from its own thread.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio_host.h"

namespace kelvo::platform::fake {

struct FakeEndpoint {
  std::optional<std::string> name = std::nullopt;  // none: the name can't be read
  bool input = true;                               // an input endpoint, else an output endpoint
  std::expected<StreamConfig, AudioFailure> config = StreamConfig{1, 16000, SampleFormat::F32};
  std::optional<AudioFailure> build_error = std::nullopt;
  std::optional<AudioFailure> start_error = std::nullopt;
  bool hang_start = false;  // start() waits until the host is released from hanging
};

// One stream that was built, as the test sees it. Feeding a stream that was released does nothing.
class FakeStream {
 public:
  FakeStream(std::string endpoint, StreamConfig config, InputCallbacks callbacks,
             std::string built_on)
      : endpoint_(std::move(endpoint)),
        config_(config),
        built_on_(std::move(built_on)),
        callbacks_(std::move(callbacks)) {}
  void feed(const InputBuffer& buffer);
  void fail(const AudioFailure& error);
  const std::string& endpoint() const { return endpoint_; }
  const StreamConfig& config() const { return config_; }
  // The name of the thread that built the stream.
  const std::string& built_on() const { return built_on_; }
  bool started() const;
  bool released() const;
  // Waits (bounded) until the stream was released.
  bool wait_released(std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

  // Stream side.
  void mark_started();
  void release();

 private:
  const std::string endpoint_;
  const StreamConfig config_;
  const std::string built_on_;
  mutable std::mutex mu_;
  mutable std::condition_variable changed_;
  InputCallbacks callbacks_;
  bool started_ = false;
  bool released_ = false;
};

class FakeAudioHost final : public AudioHost {
 public:
  explicit FakeAudioHost(std::vector<FakeEndpoint> endpoints = {})
      : endpoints_(std::move(endpoints)) {}

  std::expected<std::vector<std::unique_ptr<AudioEndpoint>>, AudioFailure> endpoints() override;
  std::unique_ptr<AudioEndpoint> default_input() override;
  std::unique_ptr<AudioEndpoint> default_output() override;

  // Test side. Defaults are indexes into the endpoints; none: no default.
  void set_default_input(std::optional<std::size_t> index);
  void set_default_output(std::optional<std::size_t> index);
  // Listing the endpoints (and so the snapshot) fails with this (none: it lists them).
  void fail_enumeration(std::optional<AudioFailure> error);
  // Lets every hanging start() go on (to fail with its start error, or succeed).
  void release_hanging_starts();
  std::vector<std::shared_ptr<FakeStream>> streams() const;
  // Waits (bounded) until `count` streams were started; the latest, if there are enough.
  std::shared_ptr<FakeStream> wait_for_started(
      std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

  // Endpoint side.
  void add_stream(std::shared_ptr<FakeStream> stream);
  void wait_while_hanging();
  void notify();

 private:
  std::unique_ptr<AudioEndpoint> endpoint_at(std::optional<std::size_t> index);

  mutable std::mutex mu_;
  mutable std::condition_variable changed_;
  std::vector<FakeEndpoint> endpoints_;
  std::optional<std::size_t> default_input_;
  std::optional<std::size_t> default_output_;
  std::optional<AudioFailure> enumeration_error_;
  bool hanging_ = true;
  std::vector<std::shared_ptr<FakeStream>> streams_;
};

}  // namespace kelvo::platform::fake
