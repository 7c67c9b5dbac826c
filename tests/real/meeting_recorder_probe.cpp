// The meeting recorder on the real captures, for meeting_recorder.sh:
//   record STOP   records the default microphone and the default output's monitor; prints
//                 "started system_audio=0|1" (or "error: TEXT" and exits 1), records until the
//                 file STOP exists (120 s at the most), stops, then prints one line per chunk
//                 handed on: "chunk SOURCE OFFSET_MS SAMPLES RMS HZ LOUD" (HZ: the pitch its
//                 loud frames' zero crossings give; LOUD: how many samples those frames hold).
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <string>
#include <thread>

#include "platform/linux/pulse_audio_host.h"
#include "support/log_capture.h"
#include "voice/capture_host.h"
#include "voice/meeting_recorder.h"

namespace {

using namespace kelvo;

int record(const std::filesystem::path& stop_file) {
  auto stop = std::make_shared<std::atomic<bool>>(false);
  auto stream = std::make_shared<voice::ChunkStream>();
  std::promise<voice::RecorderStart> report;
  auto reported = report.get_future();
  app::ThreadGroup captures(app::start_system_thread);  // joined once the recorder has ended
  std::thread recorder(
      voice::meeting_recorder_main,
      voice::RecorderArgs{std::nullopt, std::nullopt, stop, voice::ChunkSender(stream),
                          std::move(report)},
      voice::CaptureStarter(
          [audio = std::make_shared<platform::linux_impl::PulseAudioHost>(), &captures](
              voice::CaptureKind kind, const std::optional<std::string>& device,
              std::shared_ptr<voice::FrameChannel> frames, std::size_t frame_len) {
            return voice::start_capture_on(audio, captures, kind, device, std::move(frames),
                                           frame_len);
          }),
      [] { return std::chrono::steady_clock::now(); });
  const auto started = reported.get();
  if (!started) {
    std::printf("error: %s\n", started.error().c_str());
    recorder.join();
    return 1;
  }
  std::printf("started system_audio=%d\n", started->system_audio ? 1 : 0);
  std::fflush(stdout);
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!std::filesystem::exists(stop_file) && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  stop->store(true);
  recorder.join();
  while (auto chunk = stream->receive()) {
    // The level of the whole chunk, and the pitch of its sounding frames (zero crossings).
    double sum = 0;
    std::size_t crossings = 0;
    std::size_t sounding = 0;
    const auto& s = chunk->samples;
    for (std::size_t start = 0; start + voice::kFrameLen <= s.size(); start += voice::kFrameLen) {
      double frame_sum = 0;
      std::size_t frame_crossings = 0;
      for (std::size_t i = start; i < start + voice::kFrameLen; ++i) {
        frame_sum += static_cast<double>(s[i]) * s[i];
        if (i > start && (s[i - 1] < 0) != (s[i] < 0)) ++frame_crossings;
      }
      sum += frame_sum;
      if (std::sqrt(frame_sum / voice::kFrameLen) > 1000) {
        crossings += frame_crossings;
        sounding += voice::kFrameLen;
      }
    }
    const double n = static_cast<double>(s.size());
    const double hz =
        sounding ? static_cast<double>(crossings) / 2.0 / (static_cast<double>(sounding) / 16000.0)
                 : 0;
    std::printf("chunk %s %lld %zu %ld %ld %zu\n", chunk->source.c_str(),
                std::llround(chunk->offset_s * 1000), s.size(),
                static_cast<long>(std::sqrt(sum / n)), static_cast<long>(hz), sounding);
  }
  for (const auto& r : testing::LogCapture::instance().records())
    if (r.target == log::kMeeting) std::printf("log: %s\n", r.message.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  testing::LogCapture::instance();
  if (argc == 3 && std::strcmp(argv[1], "record") == 0) return record(argv[2]);
  std::fprintf(stderr, "usage: %s record STOP_FILE\n", argv[0]);
  return 2;
}
