#include "voice/capture.h"

#include <gtest/gtest.h>

#include "platform/fake/fake_audio_host.h"
#include "support/log_capture.h"
#include "voice/capture_host.h"

namespace kelvo::voice {
namespace {

using namespace std::chrono_literals;
using platform::SampleFormat;
using platform::StreamConfig;
using platform::fake::FakeAudioHost;
using platform::fake::FakeEndpoint;

std::shared_ptr<FakeAudioHost> host_with(std::vector<FakeEndpoint> endpoints) {
  auto host = std::make_shared<FakeAudioHost>(std::move(endpoints));
  host->set_default_input(0);
  return host;
}

std::expected<CaptureHandle, std::string> start(
    app::ThreadGroup& threads, const std::shared_ptr<FakeAudioHost>& host, CaptureKind kind,
    std::shared_ptr<FrameChannel> frames = std::make_shared<FrameChannel>(),
    std::optional<std::string> device = std::nullopt) {
  return start_capture_on(host, threads, kind, device, std::move(frames), kFrameLen, 30s);
}

// Each test's capture threads, joined after the test's captures stop.
struct StartCapture : ::testing::Test {
  app::ThreadGroup threads{app::start_system_thread};
};

TEST_F(StartCapture, FailureTexts) {
  using platform::AudioFailure;
  const std::string gone(platform::audio_error::kDeviceGone);
  struct Case {
    FakeEndpoint endpoint;
    CaptureKind kind;
    std::string error;
  };
  const std::vector<Case> cases = {
      {{.name = "Mic", .input = false}, CaptureKind::Microphone, "No microphone found."},
      {{.name = "Mic", .input = true}, CaptureKind::SystemAudio, "No speaker found."},
      {{.name = "Mic", .config = std::unexpected(platform::audio_error::device_gone())},
       CaptureKind::Microphone,
       "The microphone is unavailable: " + gone},
      {{.name = "Mic", .config = StreamConfig{1, 48000, SampleFormat::U8}},
       CaptureKind::Microphone,
       "Unsupported microphone format U8"},
      {{.name = "Out", .input = false, .config = StreamConfig{2, 48000, SampleFormat::U8}},
       CaptureKind::SystemAudio,
       "Unsupported speaker format U8"},
      {{.name = "Mic", .config = StreamConfig{1, 0, SampleFormat::F32}},
       CaptureKind::Microphone,
       "Couldn't open the microphone: The requested stream configuration is not supported by the "
       "device."},
      {{.name = "Mic", .build_error = AudioFailure{AudioFailure::Failed, "refused"}},
       CaptureKind::Microphone,
       "Couldn't open the microphone: refused"},
      {{.name = "Out", .input = false, .start_error = AudioFailure{AudioFailure::Failed, "busy"}},
       CaptureKind::SystemAudio,
       "Couldn't open the speaker: busy"},
  };
  for (const auto& c : cases) {
    // The one endpoint is the default of its own direction; the other direction has none.
    auto host = host_with({c.endpoint});
    host->set_default_input(c.endpoint.input ? std::optional<std::size_t>(0) : std::nullopt);
    host->set_default_output(c.endpoint.input ? std::nullopt : std::optional<std::size_t>(0));
    auto handle = start(threads, host, c.kind);
    ASSERT_FALSE(handle) << c.error;
    EXPECT_EQ(handle.error(), c.error);
    for (const auto& stream : host->streams()) EXPECT_TRUE(stream->wait_released()) << c.error;
  }
}

TEST_F(StartCapture, DeliversFramesFromTheLouderChannel) {
  auto host =
      host_with({{.name = "Desk Mic", .config = StreamConfig{2, 48000, SampleFormat::F32}}});
  auto frames = std::make_shared<FrameChannel>();
  auto handle = start(threads, host, CaptureKind::Microphone, frames);
  ASSERT_TRUE(handle) << handle.error();
  EXPECT_EQ(handle->device_name(), "Desk Mic");
  EXPECT_FALSE(handle->failed());
  auto stream = host->wait_for_started(1);
  ASSERT_TRUE(stream);
  EXPECT_EQ(stream->built_on(), "kelvo-mic");
  EXPECT_EQ(stream->config(), (StreamConfig{2, 48000, SampleFormat::F32}));

  std::vector<float> buffer;
  for (int i = 0; i < 1000; ++i) buffer.insert(buffer.end(), {0.0f, 0.5f});
  for (int i = 0; i < 2; ++i)
    stream->feed(std::span<const float>(buffer));  // 666 samples at 16 kHz
  auto frame = frames->receive(1s);
  ASSERT_TRUE(frame);
  EXPECT_EQ(*frame, Frame(kFrameLen, 16384));
  EXPECT_FALSE(frames->try_receive());

  handle = std::unexpected(std::string("dropped"));
  EXPECT_TRUE(stream->wait_released());
}

TEST_F(StartCapture, EachSampleTypeAndChannelCount) {
  struct Case {
    StreamConfig config;
    platform::InputBuffer buffer;
  };
  static const std::vector<std::int16_t> i16(512 * 3, 16384);
  static const std::vector<std::int32_t> i32(1024, 1 << 30);
  static const std::vector<float> mono(512, 0.5f);
  const std::vector<Case> cases = {
      {{1, 48000, SampleFormat::I16}, std::span<const std::int16_t>(i16)},
      {{1, 32000, SampleFormat::I32}, std::span<const std::int32_t>(i32)},
      {{0, 16000, SampleFormat::F32}, std::span<const float>(mono)},  // 0 channels: one
  };
  for (const auto& c : cases) {
    auto host = host_with({{.name = "Mic", .config = c.config}});
    auto frames = std::make_shared<FrameChannel>();
    auto handle = start(threads, host, CaptureKind::Microphone, frames);
    ASSERT_TRUE(handle) << handle.error();
    auto stream = host->wait_for_started(1);
    ASSERT_TRUE(stream);
    stream->feed(c.buffer);
    auto frame = frames->receive(1s);
    ASSERT_TRUE(frame) << c.config.rate;
    EXPECT_EQ(*frame, Frame(kFrameLen, 16384)) << c.config.rate;
  }
}

TEST_F(StartCapture, UnreadableNamesGiveTheKindWord) {
  auto host = host_with({{.name = std::nullopt}, {.name = std::nullopt, .input = false}});
  host->set_default_output(1);
  auto mic = start(threads, host, CaptureKind::Microphone);
  auto speaker = start(threads, host, CaptureKind::SystemAudio);
  ASSERT_TRUE(mic) << mic.error();
  ASSERT_TRUE(speaker) << speaker.error();
  EXPECT_EQ(mic->device_name(), "microphone");
  EXPECT_EQ(speaker->device_name(), "speaker");
}

TEST_F(StartCapture, StreamErrorsSetFailedAndTheCaptureRunsOn) {
  auto& log = testing::LogCapture::instance();
  log.clear();
  auto host = host_with({{.name = "Mic"}});
  auto frames = std::make_shared<FrameChannel>();
  auto handle = start(threads, host, CaptureKind::Microphone, frames);
  ASSERT_TRUE(handle) << handle.error();
  auto stream = host->wait_for_started(1);
  ASSERT_TRUE(stream);
  const std::string gone(platform::audio_error::kDeviceGone);
  stream->fail(platform::audio_error::device_gone());
  stream->fail(platform::audio_error::device_gone());
  EXPECT_TRUE(handle->failed());
  std::size_t warnings = 0;
  for (const auto& record : log.records())
    if (record.level == log::Level::Warn && record.target == log::kAudio &&
        record.message == "audio stream error: " + gone)
      ++warnings;
  EXPECT_EQ(warnings, 2u);
  EXPECT_FALSE(stream->released());

  // With the receiving side gone, frames are dropped and the capture still runs.
  frames->close();
  stream->feed(std::span<const float>(std::vector<float>(2048, 0.1f)));
  EXPECT_FALSE(stream->released());
}

TEST_F(StartCapture, TwoCapturesDeliverToTheirOwnChannels) {
  auto host = host_with({{.name = "Mic"}, {.name = "Speakers", .input = false}});
  host->set_default_output(1);
  auto mic_frames = std::make_shared<FrameChannel>();
  auto speaker_frames = std::make_shared<FrameChannel>();
  auto mic = start(threads, host, CaptureKind::Microphone, mic_frames, "  Mic ");
  ASSERT_TRUE(mic) << mic.error();
  auto speaker = start(threads, host, CaptureKind::SystemAudio, speaker_frames,
                       "Mic");  // no such output: the default
  ASSERT_TRUE(speaker) << speaker.error();
  EXPECT_EQ(speaker->device_name(), "Speakers");
  ASSERT_TRUE(host->wait_for_started(2));
  auto streams = host->streams();
  ASSERT_EQ(streams.size(), 2u);
  streams[0]->feed(std::span<const float>(std::vector<float>(kFrameLen, 0.5f)));
  streams[1]->feed(std::span<const float>(std::vector<float>(kFrameLen, -0.5f)));
  auto from_mic = mic_frames->receive(1s);
  auto from_speaker = speaker_frames->receive(1s);
  ASSERT_TRUE(from_mic && from_speaker);
  EXPECT_EQ(from_mic->front(), 16384);
  EXPECT_EQ(from_speaker->front(), -16384);
  EXPECT_FALSE(mic_frames->try_receive());
  EXPECT_FALSE(speaker_frames->try_receive());
}

TEST_F(StartCapture, AHungOpeningIsBoundedAndReleasedLater) {
  auto host = host_with({{.name = "Mic", .hang_start = true}});
  struct LetGo {  // the opening goes on before the thread is joined, a failed assertion too
    FakeAudioHost& host;
    ~LetGo() { host.release_hanging_starts(); }
  } let_go{*host};
  auto handle = start_capture_on(host, threads, CaptureKind::Microphone, std::nullopt,
                                 std::make_shared<FrameChannel>(), kFrameLen, 200ms);
  ASSERT_FALSE(handle);
  EXPECT_EQ(handle.error(), "Audio thread stopped.");
  // The deadline's error came while the opening still hung: only the deadline ended the wait.
  const auto opened = host->streams();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_FALSE(opened[0]->started());
  host->release_hanging_starts();
  auto stream = host->wait_for_started(1);
  ASSERT_TRUE(stream);
  EXPECT_TRUE(stream->wait_released());
}

}  // namespace
}  // namespace kelvo::voice
