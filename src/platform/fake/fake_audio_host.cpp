#include "platform/fake/fake_audio_host.h"

#include <pthread.h>

namespace kelvo::platform::fake {
namespace {

class FakeInputStream final : public InputStream {
 public:
  FakeInputStream(FakeAudioHost& host, std::shared_ptr<FakeStream> stream, const FakeEndpoint& spec)
      : host_(host), stream_(std::move(stream)), spec_(spec) {}
  ~FakeInputStream() override { stream_->release(); }

  std::expected<void, AudioFailure> start() override {
    if (spec_.hang_start) host_.wait_while_hanging();
    if (spec_.start_error) return std::unexpected(*spec_.start_error);
    stream_->mark_started();
    host_.notify();
    return {};
  }

 private:
  FakeAudioHost& host_;
  std::shared_ptr<FakeStream> stream_;
  FakeEndpoint spec_;
};

class FakeAudioEndpoint final : public AudioEndpoint {
 public:
  FakeAudioEndpoint(FakeAudioHost& host, FakeEndpoint spec) : host_(host), spec_(std::move(spec)) {}

  std::expected<std::string, AudioFailure> name() const override {
    if (!spec_.name) return std::unexpected(audio_error::backend(AudioFailure::Failed, "no name"));
    return *spec_.name;
  }
  Direction direction() const override {
    return spec_.input ? Direction::Input : Direction::Output;
  }
  std::expected<StreamConfig, AudioFailure> default_input_config() const override {
    if (!spec_.input) return std::unexpected(audio_error::stream_type_not_supported());
    return spec_.config;
  }
  std::expected<StreamConfig, AudioFailure> default_output_config() const override {
    if (spec_.input) return std::unexpected(audio_error::stream_type_not_supported());
    return spec_.config;
  }
  std::expected<std::unique_ptr<InputStream>, AudioFailure> build_input_stream(
      const StreamConfig& config, InputCallbacks callbacks) override {
    if (spec_.build_error) return std::unexpected(*spec_.build_error);
    if (config.rate == 0) return std::unexpected(audio_error::config_not_supported());
    char thread[16] = {};
    pthread_getname_np(pthread_self(), thread, sizeof thread);
    auto stream =
        std::make_shared<FakeStream>(spec_.name.value_or(""), config, std::move(callbacks), thread);
    host_.add_stream(stream);
    return std::make_unique<FakeInputStream>(host_, stream, spec_);
  }

 private:
  FakeAudioHost& host_;
  FakeEndpoint spec_;
};

}  // namespace

void FakeStream::feed(const InputBuffer& buffer) {
  std::lock_guard lock(mu_);
  if (!released_ && started_ && callbacks_.data) callbacks_.data(buffer);
}

void FakeStream::fail(const AudioFailure& error) {
  std::lock_guard lock(mu_);
  if (!released_ && started_ && callbacks_.error) callbacks_.error(error);
}

bool FakeStream::started() const {
  std::lock_guard lock(mu_);
  return started_;
}

bool FakeStream::released() const {
  std::lock_guard lock(mu_);
  return released_;
}

bool FakeStream::wait_released(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mu_);
  return changed_.wait_for(lock, timeout, [&] { return released_; });
}

void FakeStream::mark_started() {
  std::lock_guard lock(mu_);
  started_ = true;
}

void FakeStream::release() {
  {
    std::lock_guard lock(mu_);
    released_ = true;
    callbacks_ = {};  // what the callbacks own goes with the stream, as on a real host
  }
  changed_.notify_all();
}

std::expected<std::vector<std::unique_ptr<AudioEndpoint>>, AudioFailure>
FakeAudioHost::endpoints() {
  std::lock_guard lock(mu_);
  if (enumeration_error_) return std::unexpected(*enumeration_error_);
  std::vector<std::unique_ptr<AudioEndpoint>> out;
  for (const auto& spec : endpoints_)
    out.push_back(std::make_unique<FakeAudioEndpoint>(*this, spec));
  return out;
}

std::unique_ptr<AudioEndpoint> FakeAudioHost::endpoint_at(std::optional<std::size_t> index) {
  std::lock_guard lock(mu_);
  if (!index || *index >= endpoints_.size()) return nullptr;
  return std::make_unique<FakeAudioEndpoint>(*this, endpoints_[*index]);
}

std::unique_ptr<AudioEndpoint> FakeAudioHost::default_input() {
  return endpoint_at(default_input_);
}

std::unique_ptr<AudioEndpoint> FakeAudioHost::default_output() {
  return endpoint_at(default_output_);
}

void FakeAudioHost::set_default_input(std::optional<std::size_t> index) {
  std::lock_guard lock(mu_);
  default_input_ = index;
}

void FakeAudioHost::set_default_output(std::optional<std::size_t> index) {
  std::lock_guard lock(mu_);
  default_output_ = index;
}

void FakeAudioHost::fail_enumeration(std::optional<AudioFailure> error) {
  std::lock_guard lock(mu_);
  enumeration_error_ = std::move(error);
}

void FakeAudioHost::release_hanging_starts() {
  {
    std::lock_guard lock(mu_);
    hanging_ = false;
  }
  changed_.notify_all();
}

std::vector<std::shared_ptr<FakeStream>> FakeAudioHost::streams() const {
  std::lock_guard lock(mu_);
  return streams_;
}

std::shared_ptr<FakeStream> FakeAudioHost::wait_for_started(
    std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mu_);
  auto started = [&] {
    std::size_t n = 0;
    for (const auto& stream : streams_)
      if (stream->started()) ++n;
    return n;
  };
  if (!changed_.wait_for(lock, timeout, [&] { return started() >= count; })) return nullptr;
  std::shared_ptr<FakeStream> latest;
  for (const auto& stream : streams_)
    if (stream->started()) latest = stream;
  return latest;
}

void FakeAudioHost::add_stream(std::shared_ptr<FakeStream> stream) {
  {
    std::lock_guard lock(mu_);
    streams_.push_back(std::move(stream));
  }
  changed_.notify_all();
}

void FakeAudioHost::wait_while_hanging() {
  std::unique_lock lock(mu_);
  changed_.wait(lock, [&] { return !hanging_; });
}

void FakeAudioHost::notify() {
  { std::lock_guard lock(mu_); }
  changed_.notify_all();
}

}  // namespace kelvo::platform::fake
