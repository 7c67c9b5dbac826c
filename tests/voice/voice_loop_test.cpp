#include "voice/voice_loop.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "support/speech_fixture.h"
#include "voice/capture_host.h"
#include "voice/wake_vosk.h"

namespace kelvo::voice {
namespace {

using namespace std::chrono_literals;
using Log = std::vector<std::string>;

// A wake detector that hears the phrase on chosen feeds and keeps the given audio.
class ScriptedWake final : public WakeDetector {
 public:
  bool feed(std::span<const std::int16_t>) override {
    ++feeds;
    return hit_on_feed == feeds;
  }
  std::optional<WakeAudio> take() override { return std::exchange(kept, std::nullopt); }
  void reset() override { ++resets; }
  int feeds = 0;
  int hit_on_feed = -1;
  int resets = 0;
  std::optional<WakeAudio> kept;
};

// Plays the rest of the program: records every effect as one line, in order, and keeps the
// request registry, the clock and the captures.
struct Loop final : LoopHost {
  explicit Loop(server::VoiceMode mode, std::optional<std::string> device = std::nullopt)
      : loop(
            *this, [this](auto&&... a) { open(a...); }, commands, player, available,
            LoopStart{mode, std::move(device)}) {}

  // LoopHost
  Clock::time_point now() override { return clock; }
  void check_default_mic(const std::string&,
                         std::function<void(std::optional<std::string>)> answer) override {
    if (hold_answers)
      held_default.push_back(std::move(answer));
    else
      answer(default_reason);
  }
  void emit(std::string_view event, const nlohmann::ordered_json& payload) override {
    note(fmt::format("{} {}", event, payload.dump()));
  }
  void emit_listen_state(std::string_view state, std::uint64_t stretch) override {
    note(fmt::format("listen {}", state));
    stretches.push_back(stretch);
  }
  void show_overlay() override { note("show"); }
  void hide_overlay() override { note("hide"); }
  void set_rest_state(RestState rest) override {
    note(fmt::format("rest {}", app::rest_state_name(rest)));
  }
  void set_mic_problem(std::optional<std::string> text) override {
    if (!text) return note("problem none");
    // The long texts by short names.
    std::string line = "problem " + *text;
    for (const auto& [long_text, name] :
         {std::pair{kCantHearText, "<can't hear>"}, std::pair{kDisconnectedText, "<disconnected>"}})
      if (auto at = line.find(long_text); at != std::string::npos)
        line.replace(at, long_text.size(), name);
    note(line);
  }
  void cancel_active_request() override {
    if (auto id = std::exchange(active, std::nullopt)) note("cancel " + *id);
  }
  void cancel_request_in_background(std::string id) override { note("cancel " + id); }
  std::string new_request_id() override { return fmt::format("r{}", ++ids); }
  std::optional<std::string> begin_request(const std::string& id) override {
    return std::exchange(active, id);
  }
  bool finish_request(const std::string& id) override {
    if (active != id) return false;
    active.reset();
    return true;
  }
  // One step, as the registry's lock makes it; `on_registry` runs first, once.
  bool turn_replaced(const std::string& id, const CurrentTurn& turn) override {
    if (on_registry) std::exchange(on_registry, nullptr)();
    return active != id && !turn.speaking();
  }
  void start_turn(VoiceTurn turn) override {
    note(fmt::format("turn {} {}", turn.turn, turn.request_id));
    turns.push_back(std::move(turn));
  }
  std::expected<void, std::string> start_news(std::shared_ptr<CommandChannel>,
                                              std::vector<std::uint8_t> audio,
                                              std::shared_ptr<Player>,
                                              std::uint64_t turn) override {
    note(fmt::format("news {} ({} bytes)", turn, audio.size()));
    if (no_threads) return std::unexpected(*no_threads);
    return {};
  }
  void play_earcon(const std::shared_ptr<Player>&) override { note("earcon"); }

  // Opens at once, or, while `hold_answers`, when the test answers.
  void open(CaptureKind, const std::optional<std::string>& device, std::shared_ptr<FrameChannel>,
            std::size_t len, CaptureReport report) {
    note(fmt::format("open {} {}", device.value_or("default"), len));
    auto result = [this, device]() -> CaptureResult {
      if (open_error) return std::unexpected(*open_error);
      failed = std::make_shared<std::atomic<bool>>(false);
      stops.push_back(std::make_shared<StopChannel>());
      return CaptureHandle(stops.back(), device.value_or("Built-in"), failed);
    };
    if (hold_answers)
      held_opens.push_back([report, result] { report(result()); });
    else
      report(result());
  }

  // A line, after noting each capture that was stopped since the last line.
  void note(std::string line) {
    for (auto& stop : stops)
      if (stop && stop->try_receive()) {
        stop.reset();
        log.push_back("close");
      }
    log.push_back(std::move(line));
  }

  // Test side.
  Log take_log() {
    note("");
    log.pop_back();
    return std::exchange(log, {});
  }
  void send(VoiceCommand command) {
    commands->send(std::move(command));
    loop.pass(0ms);
  }
  // `n` chunks of constant `level`, one pass each.
  void feed(std::int16_t level, int n) {
    for (int i = 0; i < n; ++i) {
      loop.chunks()->send(Frame(kFrameLen, level));
      loop.pass(0ms);
    }
  }
  // Speech then the 50 quiet chunks that end a short utterance.
  void utterance() {
    feed(5000, 5);
    feed(0, 50);
  }

  Clock::time_point clock = Clock::time_point() + 1000s;
  Log log;
  std::optional<std::string> active;  // the request registry
  std::function<void()> on_registry;
  std::optional<std::string> no_threads;  // why spoken news cannot start
  std::optional<std::string> default_reason;
  std::optional<std::string> open_error;
  std::shared_ptr<std::atomic<bool>> failed;
  std::vector<std::shared_ptr<StopChannel>> stops;  // of every capture opened
  bool hold_answers = false;                        // openings and default checks wait for the test
  std::vector<std::function<void()>> held_opens;
  std::vector<std::function<void(std::optional<std::string>)>> held_default;
  int ids = 0;
  std::vector<VoiceTurn> turns;
  std::vector<std::uint64_t> stretches;  // of each listen state, in order
  std::shared_ptr<CommandChannel> commands = std::make_shared<CommandChannel>();
  std::shared_ptr<Player> player = std::make_shared<Player>();
  std::shared_ptr<std::atomic<bool>> available = std::make_shared<std::atomic<bool>>(true);
  VoiceLoop loop;
};

const std::string kNoSpeech = R"(voice-error {"message":"I didn't hear anything, try again."})";
std::string turn_started(int n) {
  return fmt::format(R"(voice-turn-started {{"request_id":"r{}"}})", n);
}

struct Scenario {
  const char* name;
  server::VoiceMode mode;
  std::function<void(Loop&)> script;
  Log expected;
};

void run_scenarios(const std::vector<Scenario>& scenarios) {
  for (const auto& s : scenarios) {
    Loop f(s.mode);
    f.loop.start();
    s.script(f);
    EXPECT_EQ(f.take_log(), s.expected) << s.name;
  }
}

TEST(VoiceLoop, TurnsFromStartToEnd) {
  using M = server::VoiceMode;
  run_scenarios({
      {"push: the talk shortcut opens the microphone, which closes once the utterance is sent",
       M::Push,
       [](Loop& f) {
         f.send(command::StartListening{});
         f.feed(0, 10);  // under the earcon: not judged
         f.utterance();
         f.send(command::PlaybackDone{1, TurnEnd::GoOn});
       },
       {"earcon", "listen listening", "show", "open default 512", "close", "listen thinking",
        turn_started(1), "turn 1 r1", "listen idle", "hide"}},
      {"push: nobody speaks",
       M::Push,
       [](Loop& f) {
         f.send(command::StartListening{});
         f.feed(0, 10 + 156);
         f.log.push_back("--");
         f.feed(0, 1);
       },
       {"earcon", "listen listening", "show", "open default 512", "--", "listen idle", "hide",
        "close", kNoSpeech}},
      {"hands-free: onset, turn, and a follow-up that hears nobody for 12 s",
       M::Handsfree,
       [](Loop& f) {
         f.feed(5000, 16);
         f.feed(0, 50);
         f.send(command::PlaybackDone{1, TurnEnd::GoOn});
         f.feed(0, 374);
         f.log.push_back("--");
         f.feed(0, 1);
       },
       {"open default 512", "listen listening", "show", "listen thinking", turn_started(1),
        "turn 1 r1", "listen listening", "show", "--", "listen idle", "hide"}},
      {"hands-free: end of conversation goes to standby and closes the microphone",
       M::Handsfree,
       [](Loop& f) {
         f.feed(5000, 16);
         f.feed(0, 50);
         f.send(command::TurnOutcome{1, TurnEnd::EndConversation});
         f.send(command::PlaybackDone{1, TurnEnd::EndConversation});
       },
       {"open default 512", "listen listening", "show", "listen thinking", turn_started(1),
        "turn 1 r1", "rest standby", "close", "listen idle", "hide"}},
      {"push: end of conversation leaves the rest state; sleep puts it to sleep",
       M::Push,
       [](Loop& f) {
         f.send(command::StartListening{});
         f.feed(0, 10);
         f.utterance();
         f.send(command::PlaybackDone{1, TurnEnd::EndConversation});
         f.send(command::StartListening{});
         f.feed(0, 10);
         f.utterance();
         f.send(command::TurnOutcome{2, TurnEnd::Sleep});
         f.send(command::SpeakAudio{{1, 2, 3}});  // asleep: dropped
         f.send(command::StartListening{});       // wakes up and cancels the turn
       },
       {"earcon",        "listen listening",
        "show",          "open default 512",
        "close",         "listen thinking",
        turn_started(1), "turn 1 r1",
        "listen idle",   "hide",
        "earcon",        "listen listening",
        "show",          "open default 512",
        "close",         "listen thinking",
        turn_started(2), "turn 2 r2",
        "rest asleep",   "cancel r2",
        "rest awake",    "cancel r2",
        "listen idle",   "hide",
        "earcon",        "listen listening",
        "show",          "open default 512"}},
      {"news whose thread cannot start fails with a text; the loop serves on",
       M::Push,
       [](Loop& f) {
         f.no_threads = "Resource temporarily unavailable";
         f.send(command::SpeakAudio{{1, 2, 3}});
         f.no_threads.reset();
         f.send(command::StartListening{});
       },
       {"listen speaking", "show", "news 1 (3 bytes)",
        R"x(voice-error {"message":"Kelvo couldn't read the news aloud. (Resource temporarily unavailable)"})x",
        "listen idle", "hide", "earcon", "listen listening", "show", "open default 512"}},
      {"a failed hands-free turn does not listen again",
       M::Handsfree,
       [](Loop& f) {
         f.feed(5000, 16);
         f.feed(0, 50);
         f.send(command::PlaybackDone{1, TurnEnd::Failed});
       },
       {"open default 512", "listen listening", "show", "listen thinking", turn_started(1),
        "turn 1 r1", "listen idle", "hide"}},
      {"talk shortcut while thinking: the request is cancelled twice, idle, then listening",
       M::Push,
       [](Loop& f) {
         f.send(command::StartListening{});
         f.feed(0, 10);
         f.utterance();
         f.send(command::StartListening{});
       },
       {"earcon", "listen listening", "show", "open default 512", "close", "listen thinking",
        turn_started(1), "turn 1 r1", "cancel r1", "cancel r1", "listen idle", "hide", "earcon",
        "listen listening", "show", "open default 512"}},
      {"talk shortcut while listening: the utterance goes on without an earcon",
       M::Push,
       [](Loop& f) {
         f.send(command::StartListening{});
         f.active = "chat-1";
         f.send(command::StartListening{});
       },
       {"earcon", "listen listening", "show", "open default 512", "cancel chat-1"}},
      {"a report after stop_speaking changes nothing",
       M::Handsfree,
       [](Loop& f) {
         f.feed(5000, 16);
         f.feed(0, 50);
         f.send(command::StopSpeaking{});
         f.send(command::PlaybackDone{1, TurnEnd::GoOn});
         f.send(command::TurnOutcome{1, TurnEnd::Sleep});
       },
       {"open default 512", "listen listening", "show", "listen thinking", turn_started(1),
        "turn 1 r1", "cancel r1", "listen idle", "hide"}},
      {"a turn whose request a chat replaced ends, and its late report is ignored",
       M::Push,
       [](Loop& f) {
         f.send(command::StartListening{});
         f.feed(0, 10);
         f.utterance();
         f.active = "chat-1";  // such a turn never reports: the loop ends it by itself
         f.loop.pass(0ms);
         f.log.push_back("--");
         f.send(command::PlaybackDone{1, TurnEnd::GoOn});
       },
       {"earcon", "listen listening", "show", "open default 512", "close", "listen thinking",
        turn_started(1), "turn 1 r1", "listen idle", "hide", "--"}},
      {"a reply published just before a chat replaced its request plays on",
       M::Push,
       [](Loop& f) {
         f.send(command::StartListening{});
         f.feed(0, 10);
         f.utterance();
         f.on_registry = [&f] {  // as the loop looks: the reply is published, then replaced
           f.loop.current_turn()->reply_out(1);
           f.active = "chat-1";
         };
         f.loop.pass(0ms);
         f.log.push_back("--");
         f.send(command::PlaybackDone{1, TurnEnd::GoOn});
       },
       {"earcon", "listen listening", "show", "open default 512", "close", "listen thinking",
        turn_started(1), "turn 1 r1", "--", "listen idle", "hide"}},
      {"hands-free barge-in while thinking: no earcon, rest unchanged",
       M::Handsfree,
       [](Loop& f) {
         f.feed(5000, 16);
         f.feed(0, 50);
         f.feed(5000, 16);
       },
       {"open default 512", "listen listening", "show", "listen thinking", turn_started(1),
        "turn 1 r1", "cancel r1", "cancel r1", "listen idle", "hide", "listen listening", "show"}},
      {"no barge-in while the reply speaks",
       M::Handsfree,
       [](Loop& f) {
         f.feed(5000, 16);
         f.feed(0, 50);
         f.loop.current_turn()->reply_out(1);
         f.feed(5000, 40);
       },
       {"open default 512", "listen listening", "show", "listen thinking", turn_started(1),
        "turn 1 r1"}},
      {"spoken news when idle, then a follow-up in hands-free mode",
       M::Handsfree,
       [](Loop& f) {
         f.send(command::SpeakAudio{{1, 2, 3}});
         f.send(command::SpeakAudio{{4}});  // busy: dropped
         f.send(command::PlaybackDone{1, TurnEnd::GoOn});
       },
       {"open default 512", "listen speaking", "show", "news 1 (3 bytes)", "listen listening",
        "show"}},
      {"spoken news while listening or in a meeting is dropped",
       M::Push,
       [](Loop& f) {
         f.send(command::StartListening{});
         f.send(command::SpeakAudio{{1}});
         f.send(command::MeetingActive{true});
         f.send(command::SpeakAudio{{1}});
       },
       {"earcon", "listen listening", "show", "open default 512", "listen idle", "hide", "close"}},
      {"mode change ends listening and wakes the rest state",
       M::Handsfree,
       [](Loop& f) {
         f.feed(5000, 16);
         f.feed(0, 50);
         f.send(command::PlaybackDone{1, TurnEnd::Sleep});
         f.send(command::SetMode{server::VoiceMode::Push});
       },
       {"open default 512", "listen listening", "show", "listen thinking", turn_started(1),
        "turn 1 r1", "rest asleep", "listen idle", "hide", "close", "rest awake"}},
  });
}

// Each time the loop leaves idle a new stretch begins; every listen state carries its number,
// and a stop that names a stretch acts only while that stretch goes on.
TEST(VoiceLoop, AStopActsOnlyOnTheStretchItNames) {
  Loop f(server::VoiceMode::Push);
  f.loop.start();
  f.send(command::StartListening{});
  f.send(command::CancelListening{});  // a stop that names nothing: whatever goes on now
  f.send(command::StartListening{});
  f.send(command::CancelListening{1});  // too late for the first stretch
  f.send(command::StopSpeaking{1});
  EXPECT_EQ(f.loop.state(), TurnState::Listening);
  f.feed(0, 10);
  f.utterance();
  f.send(command::StopSpeaking{1});
  EXPECT_EQ(f.loop.state(), TurnState::Busy);
  f.send(command::CancelListening{2});
  EXPECT_EQ(f.loop.state(), TurnState::Idle);
  f.send(command::SpeakAudio{{1}});
  f.send(command::StopSpeaking{2});
  EXPECT_EQ(f.loop.state(), TurnState::Busy);
  f.send(command::StopSpeaking{3});
  EXPECT_EQ(f.loop.state(), TurnState::Idle);
  EXPECT_EQ(f.stretches, (std::vector<std::uint64_t>{1, 1, 2, 2, 2, 3, 3}));
  ASSERT_EQ(f.turns.size(), 1u);
  EXPECT_EQ(f.turns[0].stretch, 2u);
}

// However a stretch ends, it is over for every stop: while the loop is idle no stretch goes on,
// so a stop that names the one that ended (the overlay's click heard late) does nothing, in
// the loop or in the shell, also once the next stretch goes on.
TEST(VoiceLoop, AStopThatNamesAnEndedStretchDoesNothing) {
  struct Case {
    const char* name;
    std::function<void(Loop&)> to_the_end;
  };
  const Case cases[] = {
      {"listening stopped", [](Loop& f) { f.send(command::CancelListening{}); }},
      {"nothing heard", [](Loop& f) { f.feed(0, 170); }},
      {"a thinking turn stopped",
       [](Loop& f) {
         f.feed(0, 10);
         f.utterance();
         f.send(command::StopSpeaking{});
       }},
      {"a reply played to its end",
       [](Loop& f) {
         f.feed(0, 10);
         f.utterance();
         f.send(command::PlaybackDone{1, TurnEnd::GoOn});
       }},
      {"the microphone lost while listening",
       [](Loop& f) {
         f.failed->store(true);
         f.loop.pass(0ms);
       }},
  };
  for (const auto& c : cases) {
    Loop f(server::VoiceMode::Push);
    f.loop.start();
    f.send(command::StartListening{});
    ASSERT_EQ(f.loop.stretch(), 1U) << c.name;
    EXPECT_TRUE(stop_applies(1, f.loop.stretch())) << c.name;
    c.to_the_end(f);
    ASSERT_EQ(f.loop.state(), TurnState::Idle) << c.name;
    EXPECT_EQ(f.loop.stretch(), kNoStretch) << c.name;
    EXPECT_FALSE(stop_applies(1, f.loop.stretch())) << c.name;
    EXPECT_FALSE(stop_applies(kNoStretch, f.loop.stretch())) << c.name;
    EXPECT_EQ(f.stretches.back(), 1U) << c.name << ": the idle state names the stretch it ends";
    f.send(command::SpeakAudio{{1}});
    EXPECT_EQ(f.loop.stretch(), 2U) << c.name;
    f.send(command::StopSpeaking{1});
    f.send(command::CancelListening{1});
    EXPECT_EQ(f.loop.state(), TurnState::Busy) << c.name;
  }
}

TEST(VoiceLoop, WakePhrase) {
  using M = server::VoiceMode;
  struct Case {
    const char* name;
    std::optional<WakeAudio> kept;
    std::size_t utterance_len;  // right after the hit
    bool judged;                // the start audio went through end-of-speech detection
  };
  const Case cases[] = {
      {"kept audio with more words", WakeAudio{std::vector<std::int16_t>(1500, 9000), true}, 1500,
       true},
      {"kept audio, nothing after the phrase",
       WakeAudio{std::vector<std::int16_t>(700, 9000), false}, 700, false},
      {"no kept audio: the pre-roll of every chunk so far", std::nullopt, 14 * kFrameLen, false},
  };
  for (const auto& c : cases) {
    Loop f(M::Wake);
    f.loop.start();
    auto wake = std::make_shared<ScriptedWake>();
    wake->hit_on_feed = 14;
    wake->kept = c.kept;
    f.send(command::SetWakeDetector{wake});
    f.feed(0, 14);
    EXPECT_EQ(f.loop.state(), TurnState::Listening) << c.name;
    EXPECT_EQ(f.loop.utterance().size(), c.utterance_len) << c.name;
    // Quiet chunks after loud start audio end the utterance after the earcon's 10 chunks and 50
    // quiet ones; start audio that was not judged leaves the detector waiting for speech.
    f.feed(0, 10 + 50);
    EXPECT_EQ(f.loop.state(), c.judged ? TurnState::Busy : TurnState::Listening) << c.name;
    const Log log = f.take_log();
    ASSERT_GE(log.size(), 4U) << c.name;
    EXPECT_EQ(Log(log.begin(), log.begin() + 4),
              (Log{"open default 512", "earcon", "listen listening", "show"}))
        << c.name;
  }
}

// A recognizer that hears nothing until its `final_at`-th chunk, whose final result is `text`.
struct HeardAtTheEnd {
  int accepted = 0;
  int final_at = 0;
  std::string text;
  std::string current;
};
int accept_at_end(void* r, const std::int16_t*, int) {
  auto& h = *static_cast<HeardAtTheEnd*>(r);
  const bool final = ++h.accepted == h.final_at;
  h.current = final ? h.text : R"({"partial": ""})";
  return final ? 1 : 0;
}
const char* heard_text(void* r) { return static_cast<HeardAtTheEnd*>(r)->current.c_str(); }
void reset_nothing(void*) {}

// Feeds the audio chunk by chunk until a turn starts; how many samples were fed by then.
std::size_t feed_until_turn(Loop& f, const std::vector<std::int16_t>& audio) {
  std::size_t at = 0;
  for (; at + kFrameLen <= audio.size() && f.turns.empty(); at += kFrameLen) {
    f.loop.chunks()->send(Frame(audio.begin() + static_cast<std::ptrdiff_t>(at),
                                audio.begin() + static_cast<std::ptrdiff_t>(at + kFrameLen)));
    f.loop.pass(0ms);
  }
  return at;
}

// The turn's samples are the audio fed up to `fed`, from the first word on (or earlier).
void expect_first_word_sent(const Loop& f, const std::vector<std::int16_t>& audio, std::size_t fed,
                            std::size_t first_word, const char* name) {
  ASSERT_EQ(f.turns.size(), 1U) << name;
  const auto& sent = f.turns[0].samples;
  ASSERT_LE(sent.size(), fed) << name;
  const std::size_t from = fed - sent.size();
  EXPECT_TRUE(
      std::equal(sent.begin(), sent.end(), audio.begin() + static_cast<std::ptrdiff_t>(from)))
      << name;
  EXPECT_LE(from, first_word) << name << ": " << (double(from) - double(first_word)) / 16000.0
                              << " s of the first word are missing";
}

// The recorded sentence of a fixture file, which the build makes.
std::vector<std::int16_t> recorded(const char* path) {
  auto speech = testing::read_speech(path);
  EXPECT_GT(speech.size(), 16000U) << "missing: " << path;
  return speech;
}

TEST(VoiceLoop, TheFirstWordOfRecordedSpeechIsSent) {
  // Hands-free onset: the start of speech is 16 loud chunks back or more, since a pause after the
  // first word starts the count again; the first word is before that.
  for (const char* path :
       {KELVO_SPEECH_FIXTURE, KELVO_OKAY_SPEECH_FIXTURE, KELVO_HELLO_SPEECH_FIXTURE}) {
    const auto speech = recorded(path);
    const auto audio = testing::in_quiet_room(speech, 16000, 80000);
    Loop f(server::VoiceMode::Handsfree);
    f.loop.start();
    const std::size_t fed = feed_until_turn(f, audio);
    expect_first_word_sent(f, audio, fed, 16000 + testing::first_word_at(speech), path);
  }
  {  // A wake hit in hands-free standby, heard only when the sentence is over.
    const auto speech = testing::read_speech(KELVO_WAKE_SPEECH_FIXTURE);
    ASSERT_GT(speech.size(), 16000U) << "missing: " << KELVO_WAKE_SPEECH_FIXTURE;
    Loop f(server::VoiceMode::Handsfree);
    f.loop.start();
    f.feed(5000, 16);
    f.feed(0, 50);
    f.send(command::TurnOutcome{1, TurnEnd::EndConversation});
    f.send(command::PlaybackDone{1, TurnEnd::EndConversation});
    ASSERT_EQ(f.loop.rest(), RestState::Standby);
    f.turns.clear();

    const auto audio = testing::in_quiet_room(speech, 16000, 80000);
    const std::size_t first_word = 16000 + testing::first_word_at(speech);
    const double hey = static_cast<double>(first_word) / 16000.0;
    HeardAtTheEnd heard;
    heard.final_at = static_cast<int>((16000 + speech.size()) / kFrameLen) + 5;
    heard.text =
        nlohmann::json{
            {"result",
             {{{"word", "hey"}, {"start", hey}, {"end", hey + 0.25}, {"conf", 0.95}},
              {{"word", "kelvo"}, {"start", hey + 0.3}, {"end", hey + 0.7}, {"conf", 0.95}}}},
            {"text", "hey kelvo please remind me to call the garage"}}
            .dump();
    f.send(command::SetWakeDetector{std::make_shared<VoskWakeDetector>(
        nullptr, nullptr, &heard,
        VoskRecognizerApi{accept_at_end, heard_text, heard_text, reset_nothing, reset_nothing,
                          reset_nothing},
        default_wake_words())});
    const std::size_t fed = feed_until_turn(f, audio);
    EXPECT_EQ(f.loop.rest(), RestState::Awake);
    expect_first_word_sent(f, audio, fed, first_word, "wake in standby");
  }
}

// Hands-free: a stretch of listening starts (the script ends where it does), then a sentence is
// spoken. The turn it starts sends audio of that stretch only, from its first word on.
TEST(VoiceLoop, ThePreRollHoldsOnlyTheCurrentStretchOfListening) {
  struct Case {
    const char* name;
    std::function<void(Loop&)> to_the_stretch;
  };
  // Before the press the room is heard for a second, and the earcon's chunks go by.
  const auto press = [](Loop& f) {
    f.feed(40, 31);
    f.send(command::StartListening{});
    f.feed(40, 10);
  };
  const Case cases[] = {
      {"a barge-in while the turn thinks",
       [&](Loop& f) {
         press(f);
         f.utterance();
       }},
      {"an onset after listening was cancelled",
       [&](Loop& f) {
         press(f);
         f.send(command::CancelListening{});
       }},
      {"an onset after a thinking turn was cancelled",
       [&](Loop& f) {
         press(f);
         f.utterance();
         f.feed(40, 20);
         f.send(command::CancelListening{});
       }},
  };
  const auto speech = recorded(KELVO_SPEECH_FIXTURE);
  // A short breath before the sentence: less than the pre-roll's lead.
  const auto audio = testing::in_quiet_room(speech, 3200, 80000);
  for (const auto& c : cases) {
    Loop f(server::VoiceMode::Handsfree);
    f.loop.start();
    c.to_the_stretch(f);
    f.turns.clear();
    const std::size_t fed = feed_until_turn(f, audio);
    expect_first_word_sent(f, audio, fed, 3200 + testing::first_word_at(speech), c.name);
  }
}

// Hands-free: the room and the start of a sentence are heard, then listening stops being
// continuous. What was heard before is forgotten: the speech after it needs the whole onset of
// its own, and the turn it starts holds none of the audio from before.
TEST(VoiceLoop, WhatWasHeardIsForgottenWhereListeningStopsBeingContinuous) {
  constexpr std::int16_t kRoom = 40;
  constexpr std::int16_t kBefore = 5000;
  constexpr std::int16_t kAfter = 6000;
  const auto heard_before = [&](Loop& f) {
    f.feed(kRoom, 10);
    f.feed(kBefore, 5);
  };
  struct Case {
    const char* name;
    std::function<void(Loop&)> script;
    std::uint32_t loud_in_script = 0;  // chunks of the speech after that the script gives itself
  };
  const Case cases[] = {
      {"a meeting of an hour started while idle",
       [&](Loop& f) {
         heard_before(f);
         f.send(command::MeetingActive{true});
         f.clock += 1h;
         f.send(command::MeetingActive{false});
       }},
      {"the end of a meeting that heard the room",
       [&](Loop& f) {
         f.send(command::MeetingActive{true});
         heard_before(f);
         f.send(command::MeetingActive{false});
       }},
      {"a read-aloud",
       [&](Loop& f) {
         heard_before(f);
         f.send(command::ReadingAloud{true});
         f.send(command::ReadingAloud{false});
       }},
      {"another microphone chosen",
       [&](Loop& f) {
         heard_before(f);
         f.send(command::SetInputDevice{"USB Headset"});
       }},
      {"the microphone reopened after it stalled",
       [&](Loop& f) {
         heard_before(f);
         f.clock += 4s;
         f.loop.pass(0ms);
         ASSERT_EQ(f.stops.size(), 2U);
       }},
      {"a backlog skipped",
       [&](Loop& f) {
         heard_before(f);
         for (int i = 0; i < 48; ++i) f.loop.chunks()->send(Frame(kFrameLen, kAfter));
         f.loop.pass(0ms);
       },
       16},
  };
  for (const auto& c : cases) {
    Loop f(server::VoiceMode::Handsfree);
    f.loop.start();
    c.script(f);
    std::uint32_t loud = c.loud_in_script;
    while (f.loop.state() == TurnState::Idle && loud < 40) {
      f.feed(kAfter, 1);
      ++loud;
    }
    EXPECT_EQ(loud, kOnsetChunks) << c.name;
    f.feed(0, 50);
    ASSERT_EQ(f.turns.size(), 1U) << c.name;
    const auto& sent = f.turns[0].samples;
    EXPECT_TRUE(std::all_of(sent.begin(), sent.end(),
                            [&](std::int16_t s) { return s == kAfter || s == 0; }))
        << c.name << ": the turn holds audio from before";
  }
}

TEST(VoiceLoop, MicrophoneSupervision) {
  using M = server::VoiceMode;
  const std::string level100 =
      R"(mic-level {"active":true,"device":"Built-in","peak":100,"rms":100.0,"threshold":400.0})";
  run_scenarios({
      {"a microphone that cannot open while listening; the next press tries at once",
       M::Push,
       [](Loop& f) {
         f.open_error = "No microphone found.";
         f.send(command::StartListening{});
         f.open_error.reset();
         f.send(command::StartListening{});
       },
       {"earcon", "listen listening", "show", "open default 512",
        R"(voice-error {"message":"No microphone found."})",
        "problem No microphone found. <can't hear>", "listen idle", "hide", "earcon",
        "listen listening", "show", "open default 512"}},
      {"a failed open waits 4 s before the next attempt",
       M::Handsfree,
       [](Loop& f) {
         f.open_error = "No microphone found.";
         f.send(command::SetInputDevice{std::nullopt});
         f.open_error.reset();
         f.clock += 3999ms;
         f.loop.pass(0ms);
         f.log.push_back("--");
         f.clock += 1ms;
         f.loop.pass(0ms);
       },
       {"open default 512", "close", "open default 512",
        "problem No microphone found. <can't hear>", "--", "open default 512"}},
      {"a stream error while listening ends it silently; the microphone returns after 4 s",
       M::Handsfree,
       [](Loop& f) {
         f.feed(5000, 16);
         f.failed->store(true);
         f.loop.pass(0ms);
         f.clock += 3999ms;
         f.loop.pass(0ms);
         f.log.push_back("--");
         f.clock += 1ms;
         f.loop.pass(0ms);
       },
       {"open default 512", "listen listening", "show", "close", "problem <disconnected>",
        "listen idle", "hide", "--", "open default 512"}},
      {"61 silent chunks say nothing; the 62nd shows the text; sound clears it once",
       M::Handsfree,
       [](Loop& f) {
         f.feed(0, 61);
         f.feed(1, 1);
         f.log.push_back("--");
         f.feed(0, 62);
         f.feed(1, 2);
       },
       {"open default 512", "--", "problem <can't hear>", "problem none"}},
      {"312 silent chunks reopen the microphone",
       M::Handsfree,
       [](Loop& f) {
         f.feed(0, 311);
         f.loop.pass(0ms);
         f.log.push_back("--");
         f.feed(0, 1);
         f.loop.pass(0ms);
       },
       {"open default 512", "problem <can't hear>", "--", "close", "open default 512"}},
      {"no chunk for more than 3 s reopens it",
       M::Handsfree,
       [](Loop& f) {
         f.loop.pass(0ms);  // the opening reports
         f.clock += 3s;
         f.loop.pass(0ms);
         f.log.push_back("--");
         f.clock += 1ms;
         f.loop.pass(0ms);
       },
       {"open default 512", "--", "close", "open default 512"}},
      {"a new system default is followed after more than 5 s",
       M::Handsfree,
       [](Loop& f) {
         f.default_reason = "the default microphone is now USB";
         f.loop.pass(0ms);  // the opening reports
         f.clock += 5s;
         f.feed(1, 1);
         f.log.push_back("--");
         f.clock += 1ms;
         f.loop.pass(0ms);  // asks
         f.loop.pass(0ms);  // the answer
       },
       {"open default 512", "--", "close", "open default 512"}},
      {"a listening utterance is not reopened for a stall",
       M::Push,
       [](Loop& f) {
         f.send(command::StartListening{});
         f.clock += 10s;
         f.loop.pass(0ms);
       },
       {"earcon", "listen listening", "show", "open default 512"}},
      {"microphone test in push mode: a level every third chunk",
       M::Push,
       [&](Loop& f) {
         f.send(command::MicTest{true});
         f.feed(100, 6);
         f.feed(-32768, 3);
         f.send(command::MicTest{false});
       },
       {"open default 512", level100, level100,
        R"(mic-level {"active":true,"device":"Built-in","peak":32768,"rms":32768.0,"threshold":400.0})",
        "close", R"(mic-level {"active":false})"}},
      {"microphone test during a meeting opens the microphone",
       M::Handsfree,
       [](Loop& f) {
         f.send(command::MeetingActive{true});
         f.send(command::MicTest{true});
       },
       {"open default 512", "close", "open default 512"}},
      {"a blank input device is the system default; a chosen one reopens",
       M::Handsfree,
       [](Loop& f) {
         f.send(command::SetInputDevice{"   "});
         f.send(command::SetInputDevice{" USB "});
       },
       {"open default 512", "close", "open default 512", "close", "open  USB  512"}},
  });
}

// Where a microphone text sends the user, it is this desktop's own sound settings.
TEST(VoiceLoop, MicrophoneTextsPointToTheDesktopsSoundSettings) {
  for (std::string_view text : {kCantHearText, kDisconnectedText}) {
    for (std::string_view elsewhere : {"Windows", "Mac", "Privacy"})
      EXPECT_EQ(text.find(elsewhere), std::string_view::npos) << text;
  }
  EXPECT_NE(kCantHearText.find("your desktop's sound settings"), std::string_view::npos);
}

TEST(VoiceLoop, ChosenMicrophoneIsNeverComparedWithTheDefault) {
  Loop f(server::VoiceMode::Handsfree, "USB");
  f.default_reason = "the default microphone is now Other";
  f.loop.start();
  for (int i = 0; i < 4; ++i) {
    f.clock += 3s;
    f.feed(1, 1);
  }
  EXPECT_EQ(f.take_log(), Log{"open USB 512"});
}

// The microphone opens and the default microphone is asked about in the background: whatever
// the sound server does meanwhile, each command is carried out in the pass that receives it.
TEST(VoiceLoop, CommandsAreAnsweredWhileTheSoundServerKeepsItsAnswers) {
  {
    Loop f(server::VoiceMode::Push);
    f.hold_answers = true;
    f.loop.start();
    f.send(command::StartListening{});
    EXPECT_EQ(f.loop.state(), TurnState::Listening);
    EXPECT_TRUE(f.loop.mic_opening());
    f.send(command::CancelListening{});
    EXPECT_EQ(f.loop.state(), TurnState::Idle);
    EXPECT_FALSE(f.loop.mic_opening());
    // The opening answers late: its capture is stopped at once and nothing counts as open.
    ASSERT_EQ(f.held_opens.size(), 1U);
    f.held_opens[0]();
    f.loop.pass(0ms);
    EXPECT_FALSE(f.loop.mic_open());
    EXPECT_EQ(f.take_log(), (Log{"earcon", "listen listening", "show", "open default 512",
                                 "listen idle", "hide", "close"}));
  }
  {
    // No answer within the bound of an opening: as a capture thread that stopped.
    Loop f(server::VoiceMode::Push);
    f.hold_answers = true;
    f.loop.start();
    f.send(command::StartListening{});
    f.clock += kCaptureStartTimeout - 1ms;
    f.loop.pass(0ms);
    EXPECT_EQ(f.loop.state(), TurnState::Listening);
    f.clock += 1ms;
    f.loop.pass(0ms);
    EXPECT_EQ(f.loop.state(), TurnState::Idle);
    EXPECT_EQ(f.take_log(),
              (Log{"earcon", "listen listening", "show", "open default 512",
                   R"(voice-error {"message":"Audio thread stopped."})",
                   "problem Audio thread stopped. <can't hear>", "listen idle", "hide"}));
    // The talk shortcut tries again at once; this opening answers, the stale one does not count.
    f.send(command::StartListening{});
    f.held_opens[1]();
    f.held_opens[0]();
    f.loop.pass(0ms);
    EXPECT_TRUE(f.loop.mic_open());
    EXPECT_EQ(f.take_log(),
              (Log{"earcon", "listen listening", "show", "open default 512", "close"}));
  }
  {
    // The default microphone's answer is awaited without holding anything up, and it acts only
    // on the capture it was asked about.
    Loop f(server::VoiceMode::Handsfree);
    f.loop.start();
    f.loop.pass(0ms);
    ASSERT_TRUE(f.loop.mic_open());
    f.hold_answers = true;
    f.clock += 5s + 1ms;
    f.feed(1, 1);
    ASSERT_EQ(f.held_default.size(), 1U);
    f.send(command::SetMode{server::VoiceMode::Push});
    EXPECT_FALSE(f.loop.mic_open());
    f.held_default[0]("the default microphone is now USB");
    f.loop.pass(0ms);
    EXPECT_FALSE(f.loop.mic_open());
    EXPECT_EQ(f.take_log(), (Log{"open default 512", "close"}));
  }
}

TEST(VoiceLoop, BacklogWhileIdleSkipsAheadButNotWhileListening) {
  struct Case {
    std::size_t waiting;
    std::size_t handled;
  };
  for (const Case c : {Case{47, 47}, Case{48, 16}}) {
    Loop f(server::VoiceMode::Push);
    f.loop.start();
    f.send(command::MicTest{true});
    (void)f.take_log();
    for (std::size_t i = 0; i < c.waiting; ++i) f.loop.chunks()->send(Frame(kFrameLen, 7));
    f.loop.pass(0ms);
    EXPECT_EQ(f.take_log().size(), c.handled / 3) << c.waiting;  // one level per third chunk
  }
  Loop f(server::VoiceMode::Push);
  f.loop.start();
  f.send(command::StartListening{});
  for (int i = 0; i < 100; ++i) f.loop.chunks()->send(Frame(kFrameLen, 7));
  f.loop.pass(0ms);
  EXPECT_EQ(f.loop.utterance().size(), 100 * kFrameLen);
}

TEST(VoiceLoop, AvailableAndWhetherPassesAreNeeded) {
  Loop f(server::VoiceMode::Push);
  f.loop.start();
  f.loop.pass(0ms);
  EXPECT_TRUE(f.available->load());
  EXPECT_FALSE(f.loop.needs_passes());  // nothing open: wait for the next command
  f.send(command::StartListening{});
  EXPECT_FALSE(f.available->load());
  EXPECT_TRUE(f.loop.needs_passes());
  f.send(command::CancelListening{});
  EXPECT_TRUE(f.available->load());
  EXPECT_FALSE(f.loop.needs_passes());
  f.send(command::ReadingAloud{true});
  EXPECT_FALSE(f.available->load());
  f.send(command::ReadingAloud{false});
  f.send(command::MeetingActive{true});
  EXPECT_FALSE(f.available->load());
  f.send(command::MeetingActive{false});
  EXPECT_TRUE(f.available->load());
  f.send(command::MicTest{true});
  EXPECT_TRUE(f.loop.needs_passes());
  f.send(command::MicTest{false});
  EXPECT_FALSE(f.loop.needs_passes());
  // A failed open leaves a retry pending, which the passes watch.
  Loop g(server::VoiceMode::Handsfree);
  g.open_error = "No microphone found.";
  g.loop.start();
  EXPECT_FALSE(g.loop.mic_open());
  EXPECT_TRUE(g.loop.needs_passes());
}

TEST(VoiceLoop, ATurnClaimsThePlayerAndCarriesItsNumbers) {
  Loop f(server::VoiceMode::Push);
  f.loop.start();
  f.send(command::StartListening{});
  f.feed(3, 10);
  f.utterance();
  ASSERT_EQ(f.turns.size(), 1U);
  const VoiceTurn& turn = f.turns[0];
  EXPECT_EQ(turn.samples.size(), 65 * kFrameLen);
  EXPECT_EQ(turn.samples.front(), 3);
  EXPECT_EQ(turn.request_id, "r1");
  EXPECT_EQ(f.active, "r1");
  EXPECT_EQ(turn.turn, 1U);
  EXPECT_EQ(turn.current, f.loop.current_turn());
  EXPECT_EQ(turn.commands, f.commands);
  // begin_listening stopped playback once (generation 1), the turn claimed generation 2.
  EXPECT_EQ(turn.generation, 2U);
  EXPECT_EQ(f.player->generation.load(), 2U);
  // The turn's own report, through the command channel, ends it.
  turn.commands->send(command::PlaybackDone{turn.turn, TurnEnd::GoOn});
  f.loop.pass(0ms);
  EXPECT_EQ(f.loop.state(), TurnState::Idle);
  EXPECT_EQ(f.active, std::nullopt);
}

}  // namespace
}  // namespace kelvo::voice
