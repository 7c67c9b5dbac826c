#include "platform/fake/fake_audio_output.h"

namespace kelvo::platform::fake {

void FakeAudioSink::append(std::span<const std::int16_t> samples) {
  std::lock_guard lock(mu_);
  samples_ += samples.size();
  if (play_at_once_) done_ = true;
  changed_.notify_all();
}

void FakeAudioSink::wait_until_done() {
  std::unique_lock lock(mu_);
  changed_.wait(lock, [&] { return done_ || stopped_; });
}

void FakeAudioSink::stop() {
  std::lock_guard lock(mu_);
  stopped_ = true;
  changed_.notify_all();
}

void FakeAudioSink::pause() {
  std::lock_guard lock(mu_);
  paused_ = true;
}

void FakeAudioSink::resume() {
  std::lock_guard lock(mu_);
  paused_ = false;
}

bool FakeAudioSink::paused() const {
  std::lock_guard lock(mu_);
  return paused_;
}

void FakeAudioSink::finish() {
  std::lock_guard lock(mu_);
  done_ = true;
  changed_.notify_all();
}

bool FakeAudioSink::stopped() const {
  std::lock_guard lock(mu_);
  return stopped_;
}

std::size_t FakeAudioSink::samples() const {
  std::lock_guard lock(mu_);
  return samples_;
}

std::expected<std::shared_ptr<AudioSink>, std::string> FakeAudioOutput::open(
    const std::optional<std::string>& device, PcmFormat format) {
  std::lock_guard lock(mu_);
  if (failure_) return std::unexpected(*failure_);
  auto sink = std::make_shared<FakeAudioSink>(play_at_once_);
  opened_.push_back({device, format, sink});
  changed_.notify_all();
  return sink;
}

void FakeAudioOutput::fail_with(std::optional<std::string> failure) {
  std::lock_guard lock(mu_);
  failure_ = std::move(failure);
}

void FakeAudioOutput::play_at_once(bool on) {
  std::lock_guard lock(mu_);
  play_at_once_ = on;
}

std::vector<FakeAudioOutput::Opened> FakeAudioOutput::opened() const {
  std::lock_guard lock(mu_);
  return opened_;
}

std::shared_ptr<FakeAudioSink> FakeAudioOutput::wait_for_sink(std::size_t count,
                                                              std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mu_);
  if (!changed_.wait_for(lock, timeout, [&] { return opened_.size() >= count; })) return nullptr;
  return opened_[count - 1].sink;
}

}  // namespace kelvo::platform::fake
