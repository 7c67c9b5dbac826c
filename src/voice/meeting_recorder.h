#pragma once
// The meeting recorder: the microphone (required) and the computer's own output (optional)
// captured and cut per source into chunks of up to 60 s, which go to the uploader over one
// channel. The recorder never touches the network or the disk.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/channel.h"
#include "voice/capture.h"
#include "voice/frame.h"

namespace kelvo::voice {

inline constexpr double kChunkSeconds = 60.0;
inline constexpr std::size_t kChunkSampleCap = 960'000;
inline constexpr double kStaleSeconds = 65.0;
inline constexpr std::size_t kShortestChunk = 16'000;
inline constexpr int kSilenceLimit = 600;
inline constexpr std::chrono::milliseconds kMicWait{50};
// A microphone that delivered nothing for longer than this has stopped without saying so (its
// frames come every 32 ms while it runs): the recording ends as for a lost microphone.
inline constexpr double kMicStallSeconds = 5.0;

struct MeetingChunk {
  std::vector<std::int16_t> samples;
  std::string source;  // "mic" or "system"
  double offset_s = 0;
};

struct MeetingChunker {
  std::optional<double> start;
  std::vector<std::int16_t> samples;
  std::string source;
};

// Adds `frame`, taken in at recording time `t`; the finished chunk when this frame completes
// one (60 s since its start, or the sample cap reached).
std::optional<MeetingChunk> push_meeting_samples(MeetingChunker& chunker, const Frame& frame,
                                                 double t);
// Whether a chunk is worth sending: at least 1 s long and not silent.
bool keep_meeting_chunk(const MeetingChunk& chunk);

// The chunk stream from the recorder to the uploader. The sender's last copy going away ends
// the stream; the receiver closing it makes later sends vanish.
class ChunkStream {
 public:
  void send(MeetingChunk chunk) { channel_.send(std::move(chunk)); }
  // The next chunk, waiting as long as it takes; none once the stream has ended.
  std::optional<MeetingChunk> receive() { return channel_.receive(); }
  // A chunk already waiting, without waiting; none when nothing waits or the stream ended.
  std::optional<MeetingChunk> try_receive() {
    auto item = channel_.try_receive();
    return item ? std::move(*item) : std::nullopt;
  }
  void end() { channel_.send(std::nullopt); }
  void close() { channel_.close(); }

 private:
  base::Channel<std::optional<MeetingChunk>> channel_;
};

// The sending end: ends the stream when it goes.
class ChunkSender {
 public:
  explicit ChunkSender(std::shared_ptr<ChunkStream> stream) : stream_(std::move(stream)) {}
  ChunkSender(ChunkSender&&) noexcept = default;
  ChunkSender& operator=(ChunkSender&&) = delete;
  ChunkSender(const ChunkSender&) = delete;
  ~ChunkSender() {
    if (stream_) stream_->end();
  }
  void send(MeetingChunk chunk) const { stream_->send(std::move(chunk)); }

 private:
  std::shared_ptr<ChunkStream> stream_;
};

struct RecorderStarted {
  bool system_audio = false;
  std::optional<std::string> system_audio_error;  // why the computer's audio is not recorded
  bool operator==(const RecorderStarted&) const = default;
};
// The recorder's one report: started, or the microphone's error text.
using RecorderStart = std::expected<RecorderStarted, std::string>;

struct RecorderArgs {
  std::optional<std::string> input_device;
  std::optional<std::string> output_device;
  std::shared_ptr<std::atomic<bool>> stop;
  ChunkSender chunks;
  std::promise<RecorderStart> started;
};

// One recording, pass by pass. `meeting_recorder_main` runs it on the thread `kelvo-meeting`;
// tests drive the passes themselves.
class MeetingRecorder {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  MeetingRecorder(CaptureStarter starter, Clock clock, std::shared_ptr<std::atomic<bool>> stop,
                  ChunkSender chunks);

  // Opens the captures; the report to send. The recording clock starts with `begin`.
  RecorderStart open(const std::optional<std::string>& input_device,
                     const std::optional<std::string>& output_device);
  void begin();
  // One pass of the loop; false when the recording is to end.
  bool pass();
  // Stops the captures and hands on what is left.
  void end();

 private:
  double now() const;
  void keep(std::optional<MeetingChunk> chunk) const;
  void flush(MeetingChunker& chunker) const;

  CaptureStarter starter_;
  Clock clock_;
  std::shared_ptr<std::atomic<bool>> stop_;
  ChunkSender chunks_;
  std::shared_ptr<FrameChannel> mic_frames_ = std::make_shared<FrameChannel>();
  std::shared_ptr<FrameChannel> system_frames_ = std::make_shared<FrameChannel>();
  std::optional<CaptureHandle> mic_;
  std::optional<CaptureHandle> system_;
  std::chrono::steady_clock::time_point t0_{};
  double last_mic_frame_ = 0;  // recording time of the microphone's last frame
  MeetingChunker mic_chunker_{std::nullopt, {}, "mic"};
  MeetingChunker system_chunker_{std::nullopt, {}, "system"};
};

// The body of the recorder thread: opens, reports once, records until the stop flag or the
// microphone's failure, then hands on its last chunks.
void meeting_recorder_main(RecorderArgs args, CaptureStarter starter, MeetingRecorder::Clock clock);

}  // namespace kelvo::voice
