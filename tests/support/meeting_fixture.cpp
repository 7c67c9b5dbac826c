#include "support/meeting_fixture.h"

#include <future>
#include <thread>

#include "voice/meeting_control.h"

namespace kelvo::testing {

void ScriptedCaptures::fail(voice::CaptureKind kind, std::string error) {
  std::lock_guard lock(mu_);
  errors_[kind] = std::move(error);
}

voice::CaptureStarter ScriptedCaptures::starter() {
  return [self = shared_from_this()](
             voice::CaptureKind kind, const std::optional<std::string>& device,
             std::shared_ptr<voice::FrameChannel> frames,
             std::size_t) -> std::expected<voice::CaptureHandle, std::string> {
    std::lock_guard lock(self->mu_);
    if (auto e = self->errors_.find(kind); e != self->errors_.end())
      return std::unexpected(e->second);
    Opened opened{kind, device, std::move(frames), std::make_shared<voice::StopChannel>(),
                  std::make_shared<std::atomic<bool>>(false)};
    self->opened_.push_back(opened);
    return voice::CaptureHandle(opened.stop, std::string(voice::kind_word(kind)), opened.failed);
  };
}

std::vector<ScriptedCaptures::Opened> ScriptedCaptures::opened() const {
  std::lock_guard lock(mu_);
  return opened_;
}

std::optional<ScriptedCaptures::Opened> ScriptedCaptures::wait_for(
    voice::CaptureKind kind, std::chrono::milliseconds timeout) const {
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    {
      std::lock_guard lock(mu_);
      for (auto it = opened_.rbegin(); it != opened_.rend(); ++it)
        if (it->kind == kind) return *it;
    }
    if (std::chrono::steady_clock::now() > end) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

bool ScriptedCaptures::stopped(const Opened& capture) {
  return capture.stop->try_receive().has_value();
}

std::chrono::steady_clock::time_point TestClock::now() const {
  return std::chrono::steady_clock::time_point(std::chrono::hours(1000)) +
         std::chrono::nanoseconds(ns_->load());
}

void TestClock::set(double seconds) { ns_->store(static_cast<std::int64_t>(seconds * 1e9)); }

std::function<std::chrono::steady_clock::time_point()> TestClock::function() {
  return [self = *this] { return self.now(); };
}

MeetingApp::MeetingApp() {
  app.meetings->seams.start_capture = captures->starter();
  app.meetings->seams.clock = clock.function();
  app.meetings->seams.sleep = [this](std::chrono::milliseconds wait) {
    std::lock_guard lock(mu_);
    waits_.push_back(wait);
  };
}

MeetingApp::~MeetingApp() {
  // Whatever a test left open ends here, before the members the meeting's tasks use go.
  host.drop_questions();
  (void)voice::stop_meeting_recording(app);
  threads->release();
  auto idle = std::async(std::launch::async, [this] { runtime.wait_idle(); });
  while (idle.wait_for(std::chrono::milliseconds(2)) != std::future_status::ready) host.drain();
}

std::vector<std::chrono::milliseconds> MeetingApp::waits() const {
  std::lock_guard lock(mu_);
  return waits_;
}

std::vector<bool> MeetingApp::meeting_active_flags() {
  std::vector<bool> out;
  for (auto& c : voice_commands())
    if (auto* m = std::get_if<voice::command::MeetingActive>(&c)) out.push_back(m->active);
  return out;
}

std::string MeetingApp::meeting_folder(const std::string& id) const {
  return (data_dir() / "meetings" / id).string();
}

voice::Frame frame_of(std::int16_t value, std::size_t len) { return voice::Frame(len, value); }

}  // namespace kelvo::testing
