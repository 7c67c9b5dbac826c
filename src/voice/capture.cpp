#include "voice/capture.h"

#include <pthread.h>

#include <type_traits>
#include <variant>

#include <fmt/format.h>

#include "base/catch_all.h"
#include "base/log.h"
#include "voice/audio_devices.h"
#include "voice/capture_host.h"
#include "voice/resample.h"

namespace kelvo::voice {
namespace {

using platform::AudioEndpoint;
using platform::InputBuffer;
using platform::InputStream;
using platform::SampleFormat;
using platform::StreamConfig;

// Everything the data callback owns: it runs on the stream's thread, one buffer at a time.
struct StreamState {
  StreamState(std::shared_ptr<FrameChannel> frames, unsigned channels, unsigned rate,
              std::size_t frame_len)
      : frames(std::move(frames)), resampler(channels, rate / 16000.0), frame_buffer(frame_len) {}

  std::shared_ptr<FrameChannel> frames;
  std::vector<float> scratch;
  std::vector<std::int16_t> resampled;
  std::vector<Frame> cut;
  Resampler resampler;
  FrameBuffer frame_buffer;
};

void on_capture_data(StreamState& state, const InputBuffer& buffer) {
  state.scratch.clear();
  std::visit([&](auto samples) { samples_to_f32(state.scratch, samples); }, buffer);
  resample_chunk(state.resampler, state.scratch, state.resampled);
  cut_frames(state.frame_buffer, state.resampled, state.cut);
  for (Frame& frame : state.cut)
    state.frames->send(std::move(frame));  // dropped once nobody receives
}

void on_capture_error(std::atomic<bool>& failed, const platform::AudioFailure& error) {
  log::warn(log::kAudio, "audio stream error: {}", error.text);
  failed.store(true);
}

std::expected<std::unique_ptr<InputStream>, platform::AudioFailure> build_capture_stream(
    AudioEndpoint& endpoint, const StreamConfig& config, std::shared_ptr<FrameChannel> frames,
    std::shared_ptr<std::atomic<bool>> failed, std::size_t frame_len) {
  // A rate of 0 has no ratio to resample by.
  if (config.rate == 0) return std::unexpected(platform::audio_error::config_not_supported());
  auto state =
      std::make_shared<StreamState>(std::move(frames), config.channels, config.rate, frame_len);
  platform::InputCallbacks callbacks{
      [state](const InputBuffer& buffer) { on_capture_data(*state, buffer); },
      [failed](const platform::AudioFailure& error) { on_capture_error(*failed, error); }};
  return endpoint.build_input_stream(config, std::move(callbacks));
}

bool is_capture_format(SampleFormat format) {
  return format == SampleFormat::F32 || format == SampleFormat::I32 || format == SampleFormat::I16;
}

// Opens the device and starts its stream; the stream, or the failure text.
std::expected<std::pair<std::unique_ptr<InputStream>, std::string>, std::string> open_capture(
    platform::AudioHost& host, CaptureKind kind, const std::optional<std::string>& device,
    std::shared_ptr<FrameChannel> frames, std::shared_ptr<std::atomic<bool>> failed,
    std::size_t frame_len) {
  const std::string_view word = kind_word(kind);
  std::unique_ptr<AudioEndpoint> endpoint = kind == CaptureKind::Microphone
                                                ? pick_input_device(host, device)
                                                : pick_output_device(host, device);
  if (!endpoint) return std::unexpected(fmt::format("No {} found.", word));
  auto read_name = endpoint->name();
  std::string name = read_name ? *read_name : std::string(word);
  auto config = kind == CaptureKind::Microphone ? endpoint->default_input_config()
                                                : endpoint->default_output_config();
  if (!config)
    return std::unexpected(fmt::format("The {} is unavailable: {}", word, config.error().text));
  if (!is_capture_format(config->format))
    return std::unexpected(fmt::format("Unsupported {} format {}", word,
                                       platform::sample_format_name(config->format)));
  auto stream =
      build_capture_stream(*endpoint, *config, std::move(frames), std::move(failed), frame_len);
  if (!stream)
    return std::unexpected(fmt::format("Couldn't open the {}: {}", word, stream.error().text));
  if (auto started = (*stream)->start(); !started) {
    stream->reset();
    return std::unexpected(fmt::format("Couldn't open the {}: {}", word, started.error().text));
  }
  return std::pair{std::move(*stream), std::move(name)};
}

void capture_thread_main(std::shared_ptr<platform::AudioHost> host, CaptureKind kind,
                         std::optional<std::string> device, const CaptureReport& report,
                         std::shared_ptr<FrameChannel> frames, std::shared_ptr<StopChannel> stop,
                         std::shared_ptr<std::atomic<bool>> failed, std::size_t frame_len) {
  auto opened = open_capture(*host, kind, device, std::move(frames), failed, frame_len);
  if (!opened) {
    report(std::unexpected(std::move(opened.error())));
    return;
  }
  // A handle that nobody keeps sends its stop as it goes, which ends the wait below at once.
  report(CaptureHandle(stop, std::move(opened->second), std::move(failed)));
  (void)stop->receive();
  opened->first.reset();
}

}  // namespace

void start_capture_async_on(std::shared_ptr<platform::AudioHost> host, app::ThreadGroup& threads,
                            CaptureKind kind, const std::optional<std::string>& device,
                            std::shared_ptr<FrameChannel> frames, std::size_t frame_len,
                            CaptureReport report) {
  auto stop = std::make_shared<StopChannel>();
  auto failed = std::make_shared<std::atomic<bool>>(false);
  auto shared_report = std::make_shared<CaptureReport>(std::move(report));
  auto started = threads.start([=, host = std::move(host), frames = std::move(frames)]() mutable {
    pthread_setname_np(pthread_self(), "kelvo-mic");
    bool reported = false;
    const CaptureReport once = [&](CaptureResult result) {
      reported = true;
      (*shared_report)(std::move(result));
    };
    const bool ended = base::catch_all("kelvo-mic", [&] {
      capture_thread_main(std::move(host), kind, device, once, std::move(frames), stop, failed,
                          frame_len);
    });
    if (!ended && !reported)
      base::catch_all("kelvo-mic",
                      [&] { (*shared_report)(std::unexpected(std::string(kAudioThreadStopped))); });
  });
  if (!started) (*shared_report)(std::unexpected(std::move(started.error())));
}

std::expected<CaptureHandle, std::string> start_capture_on(
    std::shared_ptr<platform::AudioHost> host, app::ThreadGroup& threads, CaptureKind kind,
    const std::optional<std::string>& device, std::shared_ptr<FrameChannel> frames,
    std::size_t frame_len, std::chrono::milliseconds start_timeout) {
  using ReportChannel = base::Channel<CaptureResult>;
  auto reports = std::make_shared<ReportChannel>();
  start_capture_async_on(std::move(host), threads, kind, device, std::move(frames), frame_len,
                         [reports](CaptureResult result) { reports->send(std::move(result)); });
  std::optional<CaptureResult> report = reports->receive(start_timeout);
  if (!report) {
    // A handle that comes later is dropped as it arrives, which stops its capture.
    reports->close();
    return std::unexpected(std::string(kAudioThreadStopped));
  }
  return std::move(*report);
}

}  // namespace kelvo::voice
