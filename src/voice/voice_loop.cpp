// The voice loop's passes, its command dispatch and the commands that set how it works.
#include "voice/voice_loop.h"

#include <iterator>
#include <utility>

#include "base/log.h"

namespace kelvo::voice {
namespace {

using namespace std::chrono_literals;

// While idle, a backlog of this much audio or more is skipped but for the newest stretch.
constexpr std::chrono::milliseconds kBacklogLimit{1536};
constexpr std::chrono::milliseconds kBacklogKeep{512};
static_assert(frames_in(kBacklogLimit) == 48 && frames_in(kBacklogKeep) == 16);

}  // namespace

VoiceLoop::VoiceLoop(LoopHost& host, AsyncCaptureStarter start_capture,
                     std::shared_ptr<CommandChannel> commands, std::shared_ptr<Player> player,
                     std::shared_ptr<std::atomic<bool>> available, LoopStart start,
                     std::shared_ptr<std::atomic<std::uint64_t>> stretch)
    : host_(host),
      commands_(std::move(commands)),
      available_(std::move(available)),
      mode_(start.mode),
      stretch_(std::move(stretch)),
      current_(std::make_shared<CurrentTurn>()),
      player_(std::move(player)),
      start_capture_(std::move(start_capture)),
      chunks_(std::make_shared<FrameChannel>()),
      input_device_(std::move(start.input_device)),
      last_chunk_at_(host_.now()),
      last_default_check_(host_.now()) {}

void VoiceLoop::run() {
  start();
  while (!ended_) {
    if (!needs_passes()) execute(commands_->receive());
    if (!ended_) pass();
  }
  close_microphone();
}

void VoiceLoop::start() { ensure_microphone(); }

bool VoiceLoop::needs_passes() const {
  return mic_ || mic_test_ || state_ != TurnState::Idle || reopen_at_ || opening_since_;
}

void VoiceLoop::pass(std::chrono::milliseconds wait) {
  while (auto command = commands_->try_receive()) execute(std::move(*command));
  available_->store(state_ == TurnState::Idle && !meeting_active_ && !reading_aloud_ &&
                    rest_ != RestState::Asleep);
  watch_capture();

  auto first = chunks_->receive(wait);
  if (!first) {
    check_microphone(mic_stalled());
    return;
  }
  last_chunk_at_ = host_.now();
  std::vector<Frame> batch;
  batch.push_back(std::move(*first));
  for (auto& more : chunks_->take_all()) batch.push_back(std::move(more));

  if (batch.size() >= frames_in(kBacklogLimit) && state_ == TurnState::Idle) {
    log::warn(log::kVoice, "voice: {} frames behind the microphone; skipping ahead", batch.size());
    batch.erase(batch.begin(),
                std::prev(batch.end(), static_cast<std::ptrdiff_t>(frames_in(kBacklogKeep))));
    forget_heard();
  }
  for (const Frame& chunk : batch) handle_chunk(chunk);
}

void VoiceLoop::execute(VoiceCommand command) {
  std::visit([this](auto& c) { handle(std::move(c)); }, command);
}

void VoiceLoop::handle(command::EndLoop) { ended_ = true; }

void VoiceLoop::handle(command::SetMode c) {
  end_listening();
  mode_ = c.mode;
  forget_heard();
  chunks_->clear();
  change_rest(RestState::Awake);
  ensure_microphone();
}

void VoiceLoop::handle(command::MeetingActive c) {
  meeting_active_ = c.active;
  if (c.active) end_listening();
  forget_heard();
  ensure_microphone();
}

void VoiceLoop::handle(command::ReadingAloud c) {
  reading_aloud_ = c.on;
  forget_heard();
}

}  // namespace kelvo::voice
