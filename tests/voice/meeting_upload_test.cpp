#include "voice/meeting_upload.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <fstream>

#include "shell/account.h"
#include "support/http_test_access.h"
#include "support/log_capture.h"
#include "support/meeting_fixture.h"
#include "voice/wav.h"

namespace kelvo::voice {
namespace {

namespace fs = std::filesystem;
using testing::RecordedRequest;
using testing::Reply;
using namespace std::chrono_literals;

TEST(MeetingChunkFiles, NamesAndParsing) {
  EXPECT_EQ(chunk_file_name("mic", 60.0324), "mic_60032.wav");
  EXPECT_EQ(chunk_file_name("mic", 59.99), "mic_59990.wav");
  EXPECT_EQ(chunk_file_name("system", 0.0005), "system_1.wav");
  EXPECT_EQ(chunk_file_name("mic", -3.0), "mic_0.wav");

  struct Case {
    const char* name;
    std::optional<std::pair<std::string, double>> kept;
  };
  const Case cases[] = {
      {"mic_60000.wav", std::pair{"mic", 60.0}},
      {"system_+1500.wav", std::pair{"system", 1.5}},
      {"mic_18446744073709551615.wav", std::pair{"mic", 18446744073709551.615}},
      {"mic_-5.wav", {}},
      {"mic_.wav", {}},
      {"mic_+.wav", {}},
      {"mic_++5.wav", {}},
      {"mic_12.5.wav", {}},
      {"mic_1_2.wav", {}},
      {"speaker_100.wav", {}},
      {"MIC_100.wav", {}},
      {"mic_100.WAV", {}},
      {"mic_18446744073709551616.wav", {}},
      {"mic100.wav", {}},
      {"mic_100.wav.part", {}},
      {"mic_ 1.wav", {}},
  };
  for (const Case& c : cases) {
    auto parsed = parse_chunk_file(fs::path("/some/folder") / c.name);
    ASSERT_EQ(parsed.has_value(), c.kept.has_value()) << c.name;
    if (!parsed) continue;
    EXPECT_EQ(parsed->path, fs::path("/some/folder") / c.name);
    EXPECT_EQ(parsed->source, c.kept->first);
    EXPECT_EQ(parsed->offset_s, c.kept->second) << c.name;
  }
}

TEST(MeetingChunkFiles, ListingIsInOffsetOrderAndSavingIsPrivate) {
  testing::TempDir dir;
  const fs::path folder = dir / "data" / "meetings" / "m1";
  EXPECT_TRUE(list_chunk_files(folder).empty());
  for (auto [source, offset] :
       {std::pair{"system", 125.6}, {"mic", 3.0}, {"mic", 60.0}, {"system", 3.0}})
    ASSERT_TRUE(save_chunk_file(folder, source, offset, std::string("RIFF") + source));
  std::ofstream(folder / "notes.txt") << "x";
  EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all);
  EXPECT_EQ(fs::status(folder.parent_path()).permissions(), fs::perms::owner_all);
  std::vector<std::pair<std::string, double>> listed;
  for (auto& k : list_chunk_files(folder)) listed.emplace_back(k.source, k.offset_s);
  ASSERT_EQ(listed.size(), 4u);
  EXPECT_EQ(listed[0].second, 3.0);
  EXPECT_EQ(listed[1].second, 3.0);
  EXPECT_EQ(listed[2], (std::pair<std::string, double>{"mic", 60.0}));
  EXPECT_EQ(listed[3], (std::pair<std::string, double>{"system", 125.6}));
}

// A loud chunk, as the recorder hands it on.
MeetingChunk chunk(std::string source, double offset_s, std::int16_t value = 1000) {
  return {std::vector<std::int16_t>(16'000, value), std::move(source), offset_s};
}

struct Uploader : ::testing::Test {
  Uploader() {
    t.sign_in_to();
    t.server.on("POST", "/meetings/m1/finish", Reply::json("{}"));
  }
  server::ApiClient client() { return *app::signed_in_client(t.app); }
  void run(std::vector<MeetingChunk> chunks, std::optional<server::ApiClient> with = std::nullopt,
           std::optional<std::string> system_audio_error = std::nullopt) {
    auto stream = std::make_shared<ChunkStream>();
    for (auto& c : chunks) stream->send(std::move(c));
    stream->end();
    meeting_uploader(t.app, {with ? *with : client(), "m1", folder(), stream, system_audio_error});
    t.host.drain();
  }
  fs::path folder() const { return t.meeting_folder("m1"); }
  std::vector<RecordedRequest> audio() const { return t.requests_to("/meetings/m1/audio"); }
  std::vector<std::string> offsets() const {
    std::vector<std::string> out;
    for (auto& r : audio()) out.push_back(r.parts.at(2).content);
    return out;
  }
  std::vector<std::string> bodies() const {
    std::vector<std::string> out;
    for (auto& n : t.notifications.shown()) {
      EXPECT_EQ(n.title, "Meeting notes");
      out.push_back(n.body);
    }
    return out;
  }
  // Audio uploads fail with `status` for the first `failing` requests, then succeed.
  void audio_fails(int status, int failing = 1'000) {
    t.server.on("POST", "/meetings/m1/audio", [this, status, failing](const RecordedRequest&) {
      return ++seen <= failing ? Reply::json(R"({"detail":"nope"})", status) : Reply::json("{}");
    });
  }

  testing::MeetingApp t;
  std::atomic<int> seen{0};
};

TEST_F(Uploader, FailureStatuses) {
  struct Case {
    int status;
    std::size_t attempts;  // during the meeting, then at the end
    std::vector<std::chrono::milliseconds> waits;
    bool kept;
  };
  for (const Case& c : {Case{413, 1, {}, false}, Case{409, 1, {}, false}, Case{422, 1, {}, false},
                        Case{401, 2, {}, true}, Case{500, 6, {1s, 3s, 9s, 1s, 3s, 9s}, true},
                        Case{302, 6, {1s, 3s, 9s, 1s, 3s, 9s}, true}}) {
    t.server.on("POST", "/meetings/m1/audio", Reply::json(R"({"detail":"nope"})", c.status));
    const std::size_t before = audio().size();
    const std::size_t waited = t.waits().size();
    auto& logs = testing::LogCapture::instance();
    logs.clear();
    run({chunk("mic", 59.99)});
    EXPECT_EQ(audio().size() - before, c.attempts) << c.status;
    const auto waits = t.waits();
    EXPECT_EQ(std::vector(waits.begin() + static_cast<std::ptrdiff_t>(waited), waits.end()),
              c.waits)
        << c.status;
    EXPECT_EQ(fs::exists(folder() / "mic_59990.wav"), c.kept) << c.status;
    EXPECT_EQ(
        bodies().back(),
        c.kept ? "1 part(s) of the recording couldn't be uploaded; they're kept on this computer."
               : kRecordingSaved);
    bool warned = false;
    for (auto& r : logs.records())
      warned |= r.level == log::Level::Warn && r.target == log::kMeeting &&
                r.message.starts_with("meeting chunk mic @60s: ");
    EXPECT_TRUE(warned) << c.status;
    std::error_code ec;
    fs::remove_all(folder(), ec);
  }
}

TEST_F(Uploader, FormAndKeptFileCarryTheSameAudio) {
  audio_fails(401, 1);
  run({chunk("mic", 59.99, -7)});
  const auto requests = audio();
  ASSERT_EQ(requests.size(), 2u);
  for (const auto& r : requests) {
    ASSERT_EQ(r.parts.size(), 3u);
    EXPECT_EQ(r.parts[0].name, "audio");
    EXPECT_EQ(r.parts[0].filename, "mic.wav");
    EXPECT_EQ(r.parts[0].content_type, "audio/wav");
    const auto wav = encode_wav(std::vector<std::int16_t>(16'000, -7), 16000);
    EXPECT_EQ(r.parts[0].content, std::string(wav.begin(), wav.end()));
    EXPECT_EQ(r.parts[1].name, "source");
    EXPECT_EQ(r.parts[1].content, "mic");
    EXPECT_EQ(r.parts[2].name, "offset_s");
    EXPECT_EQ(r.parts[2].content, "60.0");
    EXPECT_EQ(r.header("authorization"), "Bearer token");
  }
  EXPECT_FALSE(fs::exists(folder()));  // emptied at the end, then removed
  EXPECT_EQ(bodies(), std::vector<std::string>{std::string(kRecordingSaved)});
}

TEST_F(Uploader, KeptChunksGoAgainInOffsetOrderWhateverTheirSource) {
  audio_fails(503, 3 * 3);
  run({chunk("system", 125.6), chunk("mic", 3.0), chunk("mic", 59.99)});
  EXPECT_EQ(offsets(), (std::vector<std::string>{"125.6", "125.6", "125.6", "3.0", "3.0", "3.0",
                                                 "60.0", "60.0", "60.0", "3.0", "60.0", "125.6"}));
  EXPECT_FALSE(fs::exists(folder()));
  EXPECT_EQ(bodies(), std::vector<std::string>{std::string(kRecordingSaved)});
  ASSERT_EQ(t.requests_to("/meetings/m1/finish").size(), 1u);
  EXPECT_EQ(t.requests_to("/meetings/m1/finish")[0].body, "{}");
  EXPECT_EQ(t.meeting_active_flags(), std::vector<bool>{false});
  ASSERT_FALSE(t.states().empty());
  EXPECT_EQ(t.states().back()["error"], nullptr);
  EXPECT_EQ(t.states().back()["saving"], false);
}

TEST_F(Uploader, NoChunksStillFinishesAndANotificationFailureIsOnlyLogged) {
  auto& logs = testing::LogCapture::instance();
  logs.clear();
  t.notifications.fail_with("no notification service");
  run({});
  EXPECT_TRUE(audio().empty());
  EXPECT_EQ(t.requests_to("/meetings/m1/finish").size(), 1u);
  EXPECT_TRUE(
      logs.contains(log::Level::Warn, log::kMeeting, "notification: no notification service"));
  EXPECT_EQ(t.meeting_active_flags(), std::vector<bool>{false});
  ASSERT_EQ(t.states().size(), 1u);
  EXPECT_EQ(t.states()[0]["saving"], false);
}

TEST_F(Uploader, AFailedFinishIsTheOnlyOutcomeTold) {
  audio_fails(401);
  t.server.on("POST", "/meetings/m1/finish", Reply::json(R"({"detail":"Notes are off"})", 500));
  run({chunk("mic", 1.0)});
  EXPECT_EQ(bodies(), std::vector<std::string>{"Couldn't ask Kelvo for the notes: Notes are off"});
  EXPECT_EQ(t.states().back()["error"], "Couldn't ask Kelvo for the notes: Notes are off");
  EXPECT_TRUE(fs::exists(folder() / "mic_1000.wav"));
  EXPECT_EQ(t.meeting_active_flags(), std::vector<bool>{false});
}

TEST_F(Uploader, NoConnectionIsRetriedAndKept) {
  server::ApiClient gone = client();
  {
    testing::AgentServer closed;
    gone.base_url = closed.url();
  }
  t.server.on("POST", "/meetings/m1/finish", Reply::json("{}"));
  auto& logs = testing::LogCapture::instance();
  logs.clear();
  run({chunk("system", 125.6)}, gone);
  EXPECT_EQ(t.waits(), (std::vector<std::chrono::milliseconds>{1s, 3s, 9s, 1s, 3s, 9s}));
  EXPECT_TRUE(logs.contains(
      log::Level::Warn, log::kMeeting,
      "meeting chunk system @126s: Can't reach Kelvo. Check your connection and try again."));
  EXPECT_TRUE(fs::exists(folder() / "system_125600.wav"));
  EXPECT_EQ(
      bodies().back(),
      "Couldn't ask Kelvo for the notes: Can't reach Kelvo. Check your connection and try again.");
}

TEST_F(Uploader, ASourceThatWasNotRecordedIsTold) {
  run({}, std::nullopt, "Couldn't open the speaker: gone");
  EXPECT_EQ(bodies(), std::vector<std::string>{
                          std::string(kRecordingSaved) +
                          " Only the microphone was recorded: Couldn't open the speaker: gone"});
}

// Faults while keeping chunks: what was recorded is never lost, and one notification tells
// how it ended.
TEST_F(Uploader, AFolderThatCannotBeWrittenLosesNothingUploadedLater) {
  fs::create_directories(t.data_dir());
  std::ofstream(t.data_dir() / "meetings") << "in the way";
  audio_fails(401, 2);
  run({chunk("mic", 1.0, 111), chunk("system", 2.0, 222)});
  const auto requests = audio();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[2].parts[0].content, requests[0].parts[0].content);
  EXPECT_EQ(requests[3].parts[0].content, requests[1].parts[0].content);
  EXPECT_EQ(bodies(), std::vector<std::string>{std::string(kRecordingSaved)});
}

TEST_F(Uploader, AChunkThatCanBeNeitherUploadedNorKeptIsTold) {
  fs::create_directories(t.data_dir());
  std::ofstream(t.data_dir() / "meetings") << "in the way";
  audio_fails(401);
  run({chunk("mic", 1.0)});
  EXPECT_EQ(bodies(),
            std::vector<std::string>{
                "1 part(s) of the recording couldn't be uploaded or kept on this computer."});
  EXPECT_EQ(t.states().back()["error"],
            "1 part(s) of the recording couldn't be uploaded or kept on this computer.");
}

TEST_F(Uploader, AFullDiskLeavesNoCutOffChunkAndLosesNothing) {
  audio_fails(401, 1);
  // Files may grow to 4 KiB only: writing a chunk fails part-way, as on a full disk.
  struct rlimit before {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = before;
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const fs::path other = t.meeting_folder("m0");
  const bool saved = save_chunk_file(other, "mic", 5.0, std::string(32'044, 'x'));
  run({chunk("mic", 1.0, 333)});
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &before), 0);
  std::signal(SIGXFSZ, old_handler);

  EXPECT_FALSE(saved);
  EXPECT_TRUE(fs::is_empty(other));
  const auto requests = audio();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].parts[0].content, requests[0].parts[0].content);
  EXPECT_FALSE(fs::exists(folder()));
  EXPECT_EQ(bodies(), std::vector<std::string>{std::string(kRecordingSaved)});
}

TEST_F(Uploader, AKeptChunkWhoseFileIsRemovedMidMeetingIsToldAsLost) {
  t.server.on("POST", "/meetings/m1/audio", [this](const RecordedRequest&) {
    // The second chunk's upload finds the first one kept, and the meetings folder goes.
    if (++seen == 2) {
      EXPECT_TRUE(fs::exists(folder() / "mic_1000.wav"));
      fs::remove_all(t.data_dir() / "meetings");
    }
    return seen <= 2 ? Reply::json("{}", 401) : Reply::json("{}");
  });
  run({chunk("mic", 1.0, 111), chunk("mic", 61.0, 222)});
  const auto requests = audio();
  ASSERT_EQ(requests.size(), 3u);  // the first chunk was only in its file
  EXPECT_EQ(requests[2].parts[0].content, requests[1].parts[0].content);
  EXPECT_FALSE(fs::exists(folder()));
  EXPECT_EQ(bodies(),
            std::vector<std::string>{
                "1 part(s) of the recording couldn't be uploaded or kept on this computer."});
}

// Bytes the heap holds in use.
std::size_t heap_in_use() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

TEST_F(Uploader, FailedChunksWaitOnDiskNotInMemory) {
  constexpr int kChunks = 12;
  std::atomic<int> sleeps{0};
  std::atomic<std::size_t> held{0};
  // Every upload finds no server, with three waits each: the recording's chunks, then the kept
  // ones sent again at the end. The most the heap holds at a wait of the end, whose last wait
  // comes after every kept chunk was read back.
  t.app.meetings->seams.sleep = [&](std::chrono::milliseconds) {
    if (++sleeps > 3 * kChunks) held = std::max(held.load(), heap_in_use());
  };
  const std::size_t before = heap_in_use();
  std::vector<MeetingChunk> chunks;
  for (int i = 0; i < kChunks; ++i)
    chunks.push_back({std::vector<std::int16_t>(kChunkSampleCap, 1000), "mic", 60.0 * i});
  run(std::move(chunks), testing::test_api_client("http://127.0.0.1:1"));
  ASSERT_EQ(sleeps.load(), 6 * kChunks);
  ASSERT_GT(held.load(), 0u);
  const std::size_t chunk_wav = 44 + 2 * kChunkSampleCap;
  EXPECT_LT(held.load(), before + 3 * chunk_wav)
      << (static_cast<double>(held.load()) - static_cast<double>(before)) / chunk_wav
      << " chunks' worth held";
  EXPECT_EQ(list_chunk_files(folder()).size(), static_cast<std::size_t>(kChunks));
}

}  // namespace
}  // namespace kelvo::voice
