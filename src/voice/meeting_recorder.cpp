#include "voice/meeting_recorder.h"

#include <algorithm>

#include "base/log.h"

namespace kelvo::voice {
namespace {

MeetingChunk take_chunk(MeetingChunker& chunker) {
  MeetingChunk chunk{std::move(chunker.samples), chunker.source, chunker.start.value_or(0.0)};
  chunker.samples = {};
  chunker.start.reset();
  return chunk;
}

}  // namespace

std::optional<MeetingChunk> push_meeting_samples(MeetingChunker& chunker, const Frame& frame,
                                                 double t) {
  if (!chunker.start) chunker.start = t;
  chunker.samples.insert(chunker.samples.end(), frame.begin(), frame.end());
  if (t - *chunker.start >= kChunkSeconds || chunker.samples.size() >= kChunkSampleCap)
    return take_chunk(chunker);
  return std::nullopt;
}

bool keep_meeting_chunk(const MeetingChunk& chunk) {
  if (chunk.samples.size() < kShortestChunk) return false;
  return std::any_of(chunk.samples.begin(), chunk.samples.end(),
                     [](std::int16_t s) { return s > kSilenceLimit || s < -kSilenceLimit; });
}

MeetingRecorder::MeetingRecorder(CaptureStarter starter, Clock clock,
                                 std::shared_ptr<std::atomic<bool>> stop, ChunkSender chunks)
    : starter_(std::move(starter)),
      clock_(std::move(clock)),
      stop_(std::move(stop)),
      chunks_(std::move(chunks)) {}

RecorderStart MeetingRecorder::open(const std::optional<std::string>& input_device,
                                    const std::optional<std::string>& output_device) {
  auto mic = starter_(CaptureKind::Microphone, input_device, mic_frames_, kFrameLen);
  if (!mic) return std::unexpected(mic.error());
  mic_.emplace(std::move(*mic));
  auto system = starter_(CaptureKind::SystemAudio, output_device, system_frames_, kFrameLen);
  if (!system) {
    log::info(log::kMeeting, "meeting: system audio not recorded ({})", system.error());
    return RecorderStarted{false, system.error()};
  }
  system_.emplace(std::move(*system));
  return RecorderStarted{true, std::nullopt};
}

void MeetingRecorder::begin() { t0_ = clock_(); }

double MeetingRecorder::now() const {
  return std::chrono::duration<double>(clock_() - t0_).count();
}

void MeetingRecorder::keep(std::optional<MeetingChunk> chunk) const {
  if (chunk && keep_meeting_chunk(*chunk)) chunks_.send(std::move(*chunk));
}

void MeetingRecorder::flush(MeetingChunker& chunker) const {
  if (chunker.start) keep(take_chunk(chunker));
}

bool MeetingRecorder::pass() {
  if (stop_->load()) return false;
  if (mic_->failed()) {
    log::warn(log::kMeeting, "meeting: microphone lost");
    return false;
  }
  if (auto frame = mic_frames_->receive(kMicWait)) {
    last_mic_frame_ = now();
    keep(push_meeting_samples(mic_chunker_, *frame, last_mic_frame_));
  } else if (now() - last_mic_frame_ > kMicStallSeconds) {
    log::warn(log::kMeeting, "meeting: microphone lost (no sound for {} s)", kMicStallSeconds);
    return false;
  }
  if (system_)
    for (auto& frame : system_frames_->take_all())
      keep(push_meeting_samples(system_chunker_, frame, now()));
  const double t = now();
  for (MeetingChunker* chunker : {&mic_chunker_, &system_chunker_})
    if (chunker->start && t - *chunker->start >= kStaleSeconds) flush(*chunker);
  return true;
}

void MeetingRecorder::end() {
  mic_.reset();
  system_.reset();
  for (auto& frame : mic_frames_->take_all())
    keep(push_meeting_samples(mic_chunker_, frame, now()));
  flush(mic_chunker_);
  flush(system_chunker_);
}

void meeting_recorder_main(RecorderArgs args, CaptureStarter starter,
                           MeetingRecorder::Clock clock) {
  MeetingRecorder recorder(std::move(starter), std::move(clock), args.stop, std::move(args.chunks));
  RecorderStart report = recorder.open(args.input_device, args.output_device);
  const bool opened = report.has_value();
  args.started.set_value(std::move(report));
  if (!opened) return;
  recorder.begin();
  while (recorder.pass()) {
  }
  recorder.end();
}

}  // namespace kelvo::voice
