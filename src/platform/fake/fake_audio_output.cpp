#include "platform/fake/fake_audio_output.h"

#include <algorithm>

namespace kelvo::platform::fake {
namespace {

// What the test's failure descriptions stand for.
AudioFailure failed(std::string_view description) {
  return {AudioFailure::Failed, std::string(description)};
}

}  // namespace

void FakeAudioSink::queued(std::size_t n) {
  samples_ += n;
  if (play_at_once_) done_ = true;
  changed_.notify_all();
}

void FakeAudioSink::append(std::vector<float> samples) {
  std::lock_guard lock(mu_);
  floats_.insert(floats_.end(), samples.begin(), samples.end());
  queued(samples.size());
}

void FakeAudioSink::wait_until_done() {
  std::unique_lock lock(mu_);
  changed_.wait(lock, [&] { return (done_ && !paused_) || stopped_; });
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
  changed_.notify_all();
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

std::vector<float> FakeAudioSink::float_samples() const {
  std::lock_guard lock(mu_);
  return floats_;
}

class FakeAudioOutput::Stream final : public OutputStream {
 public:
  Stream(FakeAudioOutput& output, std::optional<std::string> device, PcmFormat format)
      : output_(output), device_(std::move(device)), format_(format) {}
  std::expected<std::shared_ptr<AudioSink>, AudioFailure> make_sink() override {
    return output_.make_sink(device_, format_);
  }

 private:
  FakeAudioOutput& output_;
  std::optional<std::string> device_;
  PcmFormat format_;
};

FakeAudioOutput::FakeAudioOutput() : devices_{"Fake Speakers"}, default_index_(0) {}

std::expected<std::vector<OutputDevice>, AudioFailure> FakeAudioOutput::output_devices() {
  std::lock_guard lock(mu_);
  std::vector<OutputDevice> out;
  for (std::size_t i = 0; i < devices_.size(); ++i) out.push_back({devices_[i], std::to_string(i)});
  return out;
}

void FakeAudioOutput::pass_gate(std::unique_lock<std::mutex>& lock) {
  ++waiting_;
  changed_.notify_all();
  changed_.wait(lock, [&] { return !held_; });
  --waiting_;
}

bool FakeAudioOutput::refuses(std::size_t index) const {
  return std::find(refused_.begin(), refused_.end(), devices_[index]) != refused_.end();
}

std::expected<std::unique_ptr<OutputStream>, AudioFailure> FakeAudioOutput::open_device(
    const OutputDevice& device, PcmFormat format) {
  std::unique_lock lock(mu_);
  pass_gate(lock);
  attempts_.push_back(device.name);
  if (failure_) return std::unexpected(failed(*failure_));
  const std::size_t index = std::stoul(device.id);
  if (index >= devices_.size())
    return std::unexpected(AudioFailure{AudioFailure::DeviceGone, "the device is gone"});
  if (refuses(index)) return std::unexpected(failed(kRefusal));
  ++streams_;
  return std::make_unique<Stream>(*this, devices_[index], format);
}

std::expected<std::unique_ptr<OutputStream>, AudioFailure> FakeAudioOutput::open_default(
    PcmFormat format) {
  std::unique_lock lock(mu_);
  pass_gate(lock);
  attempts_.push_back("(default)");
  if (!default_index_) return std::unexpected(AudioFailure{AudioFailure::NoDevice, {}});
  if (failure_) return std::unexpected(failed(*failure_));
  if (refuses(*default_index_)) return std::unexpected(failed(kRefusal));
  ++streams_;
  return std::make_unique<Stream>(*this, std::nullopt, format);
}

void FakeAudioOutput::refuse(std::vector<std::string> names) {
  std::lock_guard lock(mu_);
  refused_ = std::move(names);
}

std::vector<std::string> FakeAudioOutput::attempts() const {
  std::lock_guard lock(mu_);
  return attempts_;
}

std::expected<std::shared_ptr<AudioSink>, AudioFailure> FakeAudioOutput::make_sink(
    const std::optional<std::string>& device, PcmFormat format) {
  std::lock_guard lock(mu_);
  if (sink_failure_) return std::unexpected(failed(*sink_failure_));
  auto sink = std::make_shared<FakeAudioSink>(play_at_once_);
  opened_.push_back({device, format, sink});
  changed_.notify_all();
  return sink;
}

void FakeAudioOutput::set_devices(std::vector<std::string> names,
                                  std::optional<std::size_t> default_index) {
  std::lock_guard lock(mu_);
  devices_ = std::move(names);
  default_index_ = default_index;
}

void FakeAudioOutput::fail_with(std::optional<std::string> failure) {
  std::lock_guard lock(mu_);
  failure_ = std::move(failure);
}

void FakeAudioOutput::fail_sinks_with(std::optional<std::string> failure) {
  std::lock_guard lock(mu_);
  sink_failure_ = std::move(failure);
}

void FakeAudioOutput::play_at_once(bool on) {
  std::lock_guard lock(mu_);
  play_at_once_ = on;
}

void FakeAudioOutput::hold_openings(bool on) {
  std::lock_guard lock(mu_);
  held_ = on;
  changed_.notify_all();
}

bool FakeAudioOutput::wait_for_held_openings(std::size_t count,
                                             std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mu_);
  return changed_.wait_for(lock, timeout, [&] { return waiting_ >= count; });
}

std::vector<FakeAudioOutput::Opened> FakeAudioOutput::opened() const {
  std::lock_guard lock(mu_);
  return opened_;
}

std::size_t FakeAudioOutput::streams_opened() const {
  std::lock_guard lock(mu_);
  return streams_;
}

std::shared_ptr<FakeAudioSink> FakeAudioOutput::wait_for_sink(
    std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mu_);
  if (!changed_.wait_for(lock, timeout, [&] { return opened_.size() >= count; })) return nullptr;
  return opened_[count - 1].sink;
}

}  // namespace kelvo::platform::fake
