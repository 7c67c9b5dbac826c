// The engine loader end to end: stand-in libraries of ours with the engine's C functions (and
// variants without one of them), and the real engine library when the test folder has it.
#include <dirent.h>
#include <link.h>

#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/temp_dir.h"
#include "support/zip_fixture.h"
#include "voice/voice_files.h"
#include "voice/voice_loop.h"

namespace kelvo::voice {
namespace {

namespace fs = std::filesystem;

std::string standin(const char* variant) {
  return testing::read_file(fs::path(KELVO_VOSK_STANDINS) / variant / "libvosk.so");
}

// A voice files folder with the library installed and its archive copy; the digest to expect.
std::string install_engine(const fs::path& vosk, const std::string& library) {
  const std::string zip = testing::make_zip({{"vosk-linux-x86_64-0.3.45/", ""},
                                             {"vosk-linux-x86_64-0.3.45/libvosk.so", library},
                                             {"vosk-linux-x86_64-0.3.45/vosk_api.h", "/* api */"}});
  testing::write_file(vosk / "runtime-verified.zip", zip);
  testing::write_file(vosk / "runtime/libvosk.so", library);
  return sha256_hex(zip);
}

void make_model(const fs::path& model, const std::string& words, const std::string& script = "") {
  testing::write_file(model / "words.txt", words);
  if (!script.empty()) testing::write_file(model / "script.txt", script);
}

std::vector<std::string> events(const fs::path& model) {
  std::vector<std::string> out;
  std::ifstream in(model / "events.log");
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

int open_fds() {
  int n = 0;
  for (const auto& e : fs::directory_iterator("/proc/self/fd")) (void)e, ++n;
  return n;
}

std::string hey(const std::string& word) {
  const nlohmann::json r = {{"result",
                             {{{"word", "hey"}, {"start", 0.0}, {"end", 0.3}, {"conf", 1.0}},
                              {{"word", word}, {"start", 0.4}, {"end", 0.7}, {"conf", 1.0}}}},
                            {"text", "hey " + word}};
  return "F " + r.dump() + "\n";
}

TEST(LoadSpeechEngine, LoadsDetectsAndReleasesInOrder) {
  testing::TempDir dir;
  const std::string sha = install_engine(dir.path(), standin("full"));
  make_model(dir / "model", "hey\nsam\n", hey("sam"));
  const int fds = open_fds();
  {
    auto loaded = load_speech_engine(dir / "runtime", dir / "model", "Sam", sha);
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_EQ(loaded->wake, (WakeWordInfo{{"sam"}, "Hey Sam", std::nullopt}));
    EXPECT_EQ(events(dir / "model"),
              (std::vector<std::string>{"log_level -1", "model_new", "recognizer_new 16000",
                                        "set_words 1", "set_partial_words 1"}));
    std::vector<std::int16_t> chunk(512);
    EXPECT_TRUE(loaded->detector->feed(chunk));
    EXPECT_TRUE(loaded->detector->take());
  }
  const auto after = events(dir / "model");
  ASSERT_GE(after.size(), 8u);
  EXPECT_EQ(std::vector<std::string>(after.end() - 3, after.end()),
            (std::vector<std::string>{"recognizer_free", "model_free", "unloaded"}));
  EXPECT_EQ(open_fds(), fds);  // the memory file went with the library
}

TEST(LoadSpeechEngine, FailuresReleaseWhatWasMade) {
  struct Case {
    const char* what;
    const char* variant;
    std::string words;  // "" : no words.txt, the model does not load
    bool no_recognizer;
    std::string error_start;        // the error text begins with it
    std::vector<std::string> tail;  // the last events
  };
  const std::vector<Case> cases = {
      {"no model",
       "full",
       "",
       false,
       "The speech model didn't load \xE2\x80\x94 try downloading the voice files again.",
       {"model_new failed", "unloaded"}},
      {"no recognizer",
       "full",
       "sam\n",
       true,
       "The wake-word recognizer didn't start.",
       {"recognizer_new failed", "model_free", "unloaded"}},
      // Looked up before anything is made: nothing to free, and no model is opened.
      {"no vosk_model_free", "no_model_free", "sam\n", false, "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempDir dir;
    const std::string sha = install_engine(dir.path(), standin(c.variant));
    fs::create_directories(dir / "model");
    if (!c.words.empty()) make_model(dir / "model", c.words);
    if (c.no_recognizer) testing::write_file(dir / "model/no-recognizer", "");
    const int fds = open_fds();
    auto loaded = load_speech_engine(dir / "runtime", dir / "model", "Sam", sha);
    ASSERT_FALSE(loaded);
    if (c.error_start.empty()) {
      EXPECT_NE(loaded.error().find("vosk_model_free"), std::string::npos) << loaded.error();
      EXPECT_TRUE(events(dir / "model").empty());
    } else {
      EXPECT_EQ(loaded.error(), c.error_start);
      const auto got = events(dir / "model");
      ASSERT_GE(got.size(), c.tail.size());
      EXPECT_EQ(std::vector<std::string>(got.end() - static_cast<std::ptrdiff_t>(c.tail.size()),
                                         got.end()),
                c.tail);
    }
    EXPECT_EQ(open_fds(), fds);
  }
}

TEST(LoadSpeechEngine, WithoutTheWordLookUpTheDefaultPhraseStands) {
  testing::TempDir dir;
  const std::string sha = install_engine(dir.path(), standin("no_find_word"));
  make_model(dir / "model", "sam\n", hey("kelvo"));
  auto loaded = load_speech_engine(dir / "runtime", dir / "model", "Sam", sha);
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(loaded->wake.phrase, "Hey Kelvo");
  EXPECT_TRUE(loaded->wake.note);
  std::vector<std::int16_t> chunk(512);
  EXPECT_TRUE(loaded->detector->feed(chunk));
}

TEST(LoadSpeechEngine, VerificationAndLoaderErrors) {
  {
    testing::TempDir dir;
    const std::string sha = install_engine(dir.path(), standin("full"));
    make_model(dir / "model", "sam\n");
    testing::write_file(dir / "runtime/libvosk.so", standin("no_find_word"));  // changed since
    auto loaded = load_speech_engine(dir / "runtime", dir / "model", "Sam", sha);
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error(),
              "A speech engine library changed. Download voice files again before using it.");
    EXPECT_TRUE(events(dir / "model").empty());
  }
  {
    testing::TempDir dir;
    const std::string sha = install_engine(dir.path(), "not a shared object");
    make_model(dir / "model", "sam\n");
    auto loaded = load_speech_engine(dir / "runtime", dir / "model", "Sam", sha);
    ASSERT_FALSE(loaded);
    EXPECT_TRUE(loaded.error().starts_with("Couldn't load the speech engine: ")) << loaded.error();
  }
}

TEST(LoadSpeechEngine, ASecondDetectorOutlivesTheFirst) {
  testing::TempDir dir;
  const std::string sha = install_engine(dir.path(), standin("full"));
  make_model(dir / "model", "sam\n", hey("kelvo") + hey("kelvo"));
  auto first = load_speech_engine(dir / "runtime", dir / "model", "Kelvo", sha);
  ASSERT_TRUE(first) << first.error();
  auto second = load_speech_engine(dir / "runtime", dir / "model", "Kelvo", sha);
  ASSERT_TRUE(second) << second.error();
  first->detector.reset();
  std::vector<std::int16_t> chunk(512);
  EXPECT_TRUE(second->detector->feed(chunk));
}

// The voice loop's surroundings, quiet but for the listen states it shows.
struct QuietHost final : LoopHost {
  Clock::time_point now() override { return Clock::now(); }
  void check_default_mic(const std::string&,
                         std::function<void(std::optional<std::string>)> answer) override {
    answer(std::nullopt);
  }
  void emit(std::string_view, const nlohmann::ordered_json&) override {}
  void emit_listen_state(std::string_view state, std::uint64_t) override {
    states.emplace_back(state);
  }
  void show_overlay() override {}
  void hide_overlay() override {}
  void set_rest_state(RestState) override {}
  void set_mic_problem(std::optional<std::string>) override {}
  void cancel_active_request() override {}
  void cancel_request_in_background(std::string) override {}
  std::string new_request_id() override { return "r"; }
  std::optional<std::string> begin_request(const std::string&) override { return std::nullopt; }
  bool finish_request(const std::string&) override { return true; }
  bool turn_replaced(const std::string&, const CurrentTurn&) override { return false; }
  void start_turn(VoiceTurn) override {}
  std::expected<void, std::string> start_news(std::shared_ptr<CommandChannel>,
                                              std::vector<std::uint8_t>, std::shared_ptr<Player>,
                                              std::uint64_t) override {
    return {};
  }
  void play_earcon(const std::shared_ptr<Player>&) override {}
  std::vector<std::string> states;
};

TEST(LoadSpeechEngine, SayingTheWakePhraseStartsListening) {
  testing::TempDir dir;
  const std::string sha = install_engine(dir.path(), standin("full"));
  // The recognizer hears nothing for three chunks, then "hey kelvo".
  const std::string nothing = "P {\"partial\": \"\"}\n";
  make_model(dir / "model", "kelvo\n", nothing + nothing + nothing + hey("kelvo"));
  auto loaded = load_speech_engine(dir / "runtime", dir / "model", "Kelvo", sha);
  ASSERT_TRUE(loaded) << loaded.error();

  QuietHost host;
  auto commands = std::make_shared<CommandChannel>();
  VoiceLoop loop(
      host,
      [](CaptureKind, const std::optional<std::string>&, std::shared_ptr<FrameChannel>, std::size_t,
         CaptureReport report) {
        report(CaptureHandle(std::make_shared<StopChannel>(), "Built-in",
                             std::make_shared<std::atomic<bool>>(false)));
      },
      commands, std::make_shared<Player>(), std::make_shared<std::atomic<bool>>(false),
      LoopStart{server::VoiceMode::Wake, std::nullopt});
  loop.start();
  commands->send(command::SetWakeDetector{loaded->detector});
  loop.pass(std::chrono::milliseconds(0));
  ASSERT_TRUE(loop.mic_open());
  for (int i = 0; i < 3; ++i) {
    loop.chunks()->send(Frame(kFrameLen, 0));
    loop.pass(std::chrono::milliseconds(0));
    EXPECT_EQ(loop.state(), TurnState::Idle);
  }
  loop.chunks()->send(Frame(kFrameLen, 0));
  loop.pass(std::chrono::milliseconds(0));
  EXPECT_EQ(loop.state(), TurnState::Listening);
  EXPECT_EQ(host.states, std::vector<std::string>{"listening"});
}

// The engine library that the test folder's npm package ships (tests/real/vosk_engine).
TEST(RealSpeechEngine, LoadsThroughTheSameLoader) {
  const fs::path real = KELVO_REAL_VOSK;
  if (!fs::exists(real)) {
    if (std::getenv("KELVO_REQUIRE_REAL_VOSK") != nullptr) FAIL() << "missing " << real;
    GTEST_SKIP() << "no real engine library at " << real << " (scripts/setup --tests installs it)";
  }
  testing::TempDir dir;
  const std::string sha = install_engine(dir.path(), testing::read_file(real));
  fs::create_directories(dir / "model");  // an empty model folder
  const int fds = open_fds();
  // Every function is found (a missing one would be named instead), and the engine itself
  // refuses the empty model.
  auto loaded = load_speech_engine(dir / "runtime", dir / "model", "Sam", sha);
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error(),
            "The speech model didn't load \xE2\x80\x94 try downloading the voice files again.");
  EXPECT_EQ(open_fds(), fds);
}

}  // namespace
}  // namespace kelvo::voice
