#include "voice/meeting_recorder.h"

#include <gtest/gtest.h>

#include <thread>

#include "support/log_capture.h"
#include "support/meeting_fixture.h"

namespace kelvo::voice {
namespace {

using testing::frame_of;

TEST(MeetingChunker, CutsAtSixtySecondsWithTheFrameThatGetsThere) {
  MeetingChunker c{std::nullopt, {}, "mic"};
  EXPECT_FALSE(push_meeting_samples(c, frame_of(1), 2.5));
  EXPECT_FALSE(push_meeting_samples(c, frame_of(2), 62.4999));
  auto chunk = push_meeting_samples(c, frame_of(3), 62.5);
  ASSERT_TRUE(chunk);
  EXPECT_EQ(chunk->source, "mic");
  EXPECT_EQ(chunk->offset_s, 2.5);
  ASSERT_EQ(chunk->samples.size(), 3 * kFrameLen);
  EXPECT_EQ(chunk->samples.back(), 3);
  EXPECT_FALSE(c.start);
  EXPECT_TRUE(c.samples.empty());
  EXPECT_FALSE(push_meeting_samples(c, frame_of(4), 63.0));
  EXPECT_EQ(c.start, 63.0);
}

TEST(MeetingChunker, CutsAtTheSampleCap) {
  MeetingChunker c{std::nullopt, {}, "system"};
  const std::size_t frames_below_cap = (kChunkSampleCap - 1) / kFrameLen;
  for (std::size_t i = 0; i < frames_below_cap; ++i)
    ASSERT_FALSE(push_meeting_samples(c, frame_of(9), 0.0));
  auto chunk = push_meeting_samples(c, frame_of(9), 0.0);
  ASSERT_TRUE(chunk);
  EXPECT_EQ(chunk->samples.size(), (frames_below_cap + 1) * kFrameLen);
  EXPECT_GE(chunk->samples.size(), kChunkSampleCap);
}

TEST(MeetingChunker, KeepTest) {
  struct Case {
    std::size_t len;
    std::int16_t loud;  // one sample of this value, the rest 600
    bool kept;
  };
  for (const Case& c :
       {Case{16'000, 601, true}, Case{16'000, -601, true}, Case{15'999, 30'000, false},
        Case{16'000, 600, false}, Case{16'000, -600, false}}) {
    MeetingChunk chunk{std::vector<std::int16_t>(c.len, 600), "mic", 0};
    chunk.samples[c.len / 2] = c.loud;
    EXPECT_EQ(keep_meeting_chunk(chunk), c.kept) << c.len << " " << c.loud;
  }
}

// The recorder, pass by pass, on scripted captures and a clock the test sets.
struct RecorderPasses : ::testing::Test {
  RecorderPasses() : recorder(captures->starter(), clock.function(), stop, ChunkSender(stream)) {}

  std::vector<MeetingChunk> sent() {
    std::vector<MeetingChunk> out;
    while (auto c = stream->try_receive()) out.push_back(std::move(*c));
    return out;
  }
  void open() {
    ASSERT_TRUE(recorder.open(std::string("Desk mic"), std::nullopt));
    recorder.begin();
    mic = *captures->wait_for(CaptureKind::Microphone);
    system = *captures->wait_for(CaptureKind::SystemAudio);
  }
  // One second of loud frames at time `t`, each taken in its own pass.
  void loud_second(testing::ScriptedCaptures::Opened& capture, double t) {
    clock.set(t);
    const bool mic_frames = capture.kind == CaptureKind::Microphone;
    for (int i = 0; i < 32; ++i) {
      capture.frames->send(frame_of(1000));
      if (mic_frames) {
        ASSERT_TRUE(recorder.pass());
      }
    }
    if (!mic_frames) {
      ASSERT_TRUE(recorder.pass());
    }
  }

  std::shared_ptr<testing::ScriptedCaptures> captures = testing::ScriptedCaptures::make();
  testing::TestClock clock;
  std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<ChunkStream> stream = std::make_shared<ChunkStream>();
  MeetingRecorder recorder;
  testing::ScriptedCaptures::Opened mic, system;
};

TEST_F(RecorderPasses, OpensBothSourcesWithTheSavedDevices) {
  open();
  EXPECT_EQ(mic.device, "Desk mic");
  EXPECT_EQ(system.device, std::nullopt);
}

TEST_F(RecorderPasses, ChunksEachSourceAndFlushesStaleOnes) {
  open();
  loud_second(mic, 1.0);
  loud_second(system, 2.0);
  clock.set(61.0);
  mic.frames->send(frame_of(1000));
  ASSERT_TRUE(recorder.pass());
  auto chunks = sent();
  ASSERT_EQ(chunks.size(), 1u);
  EXPECT_EQ(chunks[0].source, "mic");
  EXPECT_EQ(chunks[0].offset_s, 1.0);
  EXPECT_EQ(chunks[0].samples.size(), 33 * kFrameLen);

  // The system audio got no frame since: it goes out once 65 s have passed since its start.
  clock.set(66.999);
  mic.frames->send(frame_of(1000));
  ASSERT_TRUE(recorder.pass());
  EXPECT_TRUE(sent().empty());
  clock.set(67.0);
  mic.frames->send(frame_of(1000));
  ASSERT_TRUE(recorder.pass());
  chunks = sent();
  ASSERT_EQ(chunks.size(), 1u);
  EXPECT_EQ(chunks[0].source, "system");
  EXPECT_EQ(chunks[0].offset_s, 2.0);
}

TEST_F(RecorderPasses, DropsShortAndSilentChunks) {
  open();
  clock.set(1.0);
  for (int i = 0; i < 40; ++i) {
    mic.frames->send(frame_of(0));
    ASSERT_TRUE(recorder.pass());
  }
  system.frames->send(frame_of(5000));
  mic.frames->send(frame_of(0));
  ASSERT_TRUE(recorder.pass());
  clock.set(70.0);
  mic.frames->send(frame_of(0));
  ASSERT_TRUE(recorder.pass());
  EXPECT_TRUE(sent().empty());
}

TEST_F(RecorderPasses, StopEndsWithTheLastFramesAndBothFinalChunks) {
  open();
  loud_second(mic, 1.0);
  loud_second(system, 3.0);
  clock.set(5.0);
  for (int i = 0; i < 3; ++i) mic.frames->send(frame_of(1000));
  system.frames->send(frame_of(1000));  // after the last pass: dropped with its queue
  stop->store(true);
  EXPECT_FALSE(recorder.pass());
  recorder.end();
  EXPECT_TRUE(testing::ScriptedCaptures::stopped(mic));
  EXPECT_TRUE(testing::ScriptedCaptures::stopped(system));
  auto chunks = sent();
  ASSERT_EQ(chunks.size(), 2u);
  EXPECT_EQ(chunks[0].source, "mic");
  EXPECT_EQ(chunks[0].samples.size(), 35 * kFrameLen);
  EXPECT_EQ(chunks[1].source, "system");
  EXPECT_EQ(chunks[1].samples.size(), 32 * kFrameLen);
  EXPECT_EQ(chunks[1].offset_s, 3.0);
}

TEST_F(RecorderPasses, ALostMicrophoneEndsTheRecordingWithOneWarning) {
  auto& logs = testing::LogCapture::instance();
  logs.clear();
  open();
  loud_second(mic, 1.0);
  system.failed->store(true);  // nobody watches the system audio
  ASSERT_TRUE(recorder.pass());
  mic.failed->store(true);
  EXPECT_FALSE(recorder.pass());
  recorder.end();
  EXPECT_EQ(sent().size(), 1u);
  std::vector<std::string> warnings;
  for (const auto& r : logs.records())
    if (r.target == log::kMeeting) warnings.push_back(r.message);
  EXPECT_EQ(warnings, std::vector<std::string>{"meeting: microphone lost"});
}

TEST_F(RecorderPasses, AMicrophoneThatStopsDeliveringEndsTheRecording) {
  auto& logs = testing::LogCapture::instance();
  logs.clear();
  open();
  loud_second(mic, 1.0);  // its last frame at 1.0 s
  clock.set(6.0);
  ASSERT_TRUE(recorder.pass());  // 5 s without a frame: still waiting
  clock.set(6.001);
  EXPECT_FALSE(recorder.pass());
  recorder.end();
  EXPECT_TRUE(testing::ScriptedCaptures::stopped(mic));
  EXPECT_EQ(sent().size(), 1u);  // what it heard goes on
  EXPECT_TRUE(logs.contains(log::Level::Warn, log::kMeeting,
                            "meeting: microphone lost (no sound for 5 s)"));
}

TEST(MeetingRecorderOpening, FailuresOfEitherSource) {
  {
    auto captures = testing::ScriptedCaptures::make();
    captures->fail(CaptureKind::Microphone, "No microphone found.");
    MeetingRecorder r(captures->starter(), {}, std::make_shared<std::atomic<bool>>(false),
                      ChunkSender(std::make_shared<ChunkStream>()));
    EXPECT_EQ(r.open(std::nullopt, std::nullopt),
              RecorderStart(std::unexpected("No microphone found.")));
    EXPECT_TRUE(captures->opened().empty());
  }
  auto& logs = testing::LogCapture::instance();
  logs.clear();
  auto captures = testing::ScriptedCaptures::make();
  captures->fail(CaptureKind::SystemAudio, "Couldn't open the speaker: gone");
  MeetingRecorder r(captures->starter(), {}, std::make_shared<std::atomic<bool>>(false),
                    ChunkSender(std::make_shared<ChunkStream>()));
  auto report = r.open(std::nullopt, std::nullopt);
  ASSERT_TRUE(report);
  EXPECT_FALSE(report->system_audio);
  EXPECT_EQ(report->system_audio_error, "Couldn't open the speaker: gone");
  EXPECT_TRUE(
      logs.contains(log::Level::Info, log::kMeeting,
                    "meeting: system audio not recorded (Couldn't open the speaker: gone)"));
}

// The thread body: one report, recording until the stop flag, then the end of the stream.
TEST(MeetingRecorderThread, ReportsRecordsAndEndsTheStreamOnStop) {
  auto captures = testing::ScriptedCaptures::make();
  testing::TestClock clock;
  auto stop = std::make_shared<std::atomic<bool>>(false);
  auto stream = std::make_shared<ChunkStream>();
  std::promise<RecorderStart> report;
  auto reported = report.get_future();
  std::thread thread(
      meeting_recorder_main,
      RecorderArgs{std::nullopt, std::nullopt, stop, ChunkSender(stream), std::move(report)},
      captures->starter(), clock.function());
  ASSERT_EQ(reported.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  auto started = reported.get();
  ASSERT_TRUE(started);
  EXPECT_TRUE(started->system_audio);
  auto mic = *captures->wait_for(CaptureKind::Microphone);
  for (int i = 0; i < 40; ++i) mic.frames->send(frame_of(-2000));
  stop->store(true);
  thread.join();
  auto chunk = stream->receive();
  ASSERT_TRUE(chunk);
  EXPECT_EQ(chunk->source, "mic");
  EXPECT_EQ(chunk->samples.size(), 40 * kFrameLen);
  EXPECT_FALSE(stream->receive());
}

}  // namespace
}  // namespace kelvo::voice
