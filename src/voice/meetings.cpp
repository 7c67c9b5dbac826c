#include "voice/meetings.h"

#include <algorithm>

#include "app/app.h"

namespace kelvo::voice {
namespace {

nlohmann::ordered_json or_null(const std::optional<std::string>& text) {
  return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
}

template <class... F>
struct Overload : F... {
  using F::operator()...;
};

}  // namespace

nlohmann::ordered_json to_json(const MeetingState& state) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["active"] = state.active;
  j["saving"] = state.saving;
  j["title"] = or_null(state.title);
  j["started_ms"] = state.started_ms ? nlohmann::ordered_json(*state.started_ms)
                                     : nlohmann::ordered_json(nullptr);
  j["system_audio"] = state.system_audio;
  j["error"] = or_null(state.error);
  return j;
}

void apply_meeting_edit(MeetingState& state, const MeetingEdit& e, std::uint64_t now_ms) {
  std::visit(Overload{
                 [&](const edit::Started& s) {
                   state = MeetingState{true, false, s.title, now_ms, s.system_audio, std::nullopt};
                 },
                 [&](const edit::Stopped&) {
                   state.active = false;
                   state.saving = true;
                 },
                 [&](const edit::Finished& f) {
                   state.saving = false;
                   state.error = f.error;
                 },
                 [&](const edit::Failed& f) { state.error = f.error; },
             },
             e);
}

RecorderThreads::~RecorderThreads() { end(); }

std::expected<void, std::string> RecorderThreads::start(std::shared_ptr<std::atomic<bool>> stop,
                                                        std::function<void()> fn) {
  {
    std::lock_guard lock(mu_);
    std::erase_if(stops_, [](const auto& raised) { return raised->load(); });
    stops_.push_back(stop);
  }
  auto started = threads_.start(std::move(fn));
  if (!started) {
    std::lock_guard lock(mu_);
    std::erase(stops_, stop);
  }
  return started;
}

void RecorderThreads::end() {
  {
    std::lock_guard lock(mu_);
    for (const auto& stop : stops_) stop->store(true);
    stops_.clear();
  }
  threads_.join_all();
}

MeetingState meeting_snapshot(Meetings& meetings) {
  std::lock_guard lock(meetings.state_mu);
  return meetings.state;
}

bool is_recording(Meetings& meetings) {
  std::lock_guard lock(meetings.recording_mu);
  return meetings.recording.has_value();
}

std::uint64_t unix_ms(std::chrono::system_clock::time_point now) {
  const auto ms = std::chrono::floor<std::chrono::milliseconds>(now.time_since_epoch()).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

std::uint64_t now_unix_ms() { return unix_ms(std::chrono::system_clock::now()); }

void emit_meeting_state(app::App& app, const MeetingEdit& e) {
  Meetings& meetings = *app.meetings;
  MeetingState copy;
  {
    std::lock_guard lock(meetings.state_mu);
    const std::uint64_t now =
        std::holds_alternative<edit::Started>(e) ? unix_ms(meetings.seams.wall_clock()) : 0;
    apply_meeting_edit(meetings.state, e, now);
    copy = meetings.state;
  }
  const bool shown = copy.active || copy.saving;
  app.services.host.post_to_main([&app, shown] { app.sink.show_meeting_in_tray(app, shown); });
  app.services.host.emit("meeting-state", to_json(copy));
}

}  // namespace kelvo::voice
