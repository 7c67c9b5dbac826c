#include <sys/syscall.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>

#include "app/app_state.h"
#include "app/chat.h"
#include "platform/fake/fake_audio_output.h"
#include "server/requests/registry.h"
#include "shell/commands/args.h"
#include "shell/commands/bodies.h"
#include "shell/setup.h"
#include "support/mp3_fixture.h"
#include "support/test_app.h"
#include "voice/playback.h"
#include "voice/player.h"
#include "voice/voice.h"
#include "voice/voice_loop.h"

namespace kelvo::voice {
namespace {

TEST(CommandChannel, SendNeverBlocksAndKeepsOrder) {
  CommandChannel channel;
  for (int i = 0; i < 10000; ++i) channel.send(command::MicTest{i % 2 == 0});
  for (int i = 0; i < 10000; ++i) {
    auto c = channel.try_receive();
    ASSERT_TRUE(c);
    ASSERT_EQ(std::get<command::MicTest>(*c).on, i % 2 == 0);
  }
  EXPECT_FALSE(channel.receive(std::chrono::milliseconds(1)));
  channel.close();
  channel.send(command::StartListening{});  // dropped without notice
  EXPECT_FALSE(channel.try_receive());
}

TEST(VoiceThread, StartsAvailable) {
  testing::TestApp t;
  ASSERT_FALSE(t.setup());  // the loop acts on the application's state
  auto voice = start_voice_thread(t.app, server::VoiceMode::Push, std::nullopt);
  ASSERT_TRUE(voice);
  EXPECT_TRUE(voice->available->load());
  for (int i = 0; i < 100; ++i) send_voice_command(*voice, command::CancelListening{});
}

// A voice loop on the application's own effects and runtime, driven pass by pass, with a
// microphone that opens at once. The test decides which of the runtime's threads start.
struct AppLoop {
  explicit AppLoop(server::VoiceMode mode = server::VoiceMode::Push)
      : loop(*host, microphone, voice.commands, voice.player, voice.available,
             LoopStart{mode, std::nullopt}, voice.stretch) {
    // The state the loop acts on, without set-up (whose tasks would leave idle threads behind).
    t.app.state =
        std::make_unique<app::AppState>(t.data_dir() / "state.json", std::nullopt, server::Prefs{});
    loop.start();
    loop.pass(std::chrono::milliseconds(0));  // the microphone's report
  }
  ~AppLoop() { link->release(); }

  void send(VoiceCommand command) {
    voice.commands->send(std::move(command));
    loop.pass(std::chrono::milliseconds(0));
  }
  void feed(std::int16_t level, int n) {
    for (int i = 0; i < n; ++i) {
      loop.chunks()->send(Frame(kFrameLen, level));
      loop.pass(std::chrono::milliseconds(0));
    }
  }
  // After StartListening: the chunks under the earcon, speech, then the quiet that ends it.
  void utterance() {
    feed(0, 10);
    feed(5000, 5);
    feed(0, 50);
  }
  void threads(testing::ThreadGate::Mode mode) { t.threads->set(mode); }
  // A pushed-to-talk turn that thinks: its task is queued and never runs; then no thread starts.
  void think() {
    threads(testing::ThreadGate::Mode::Hold);
    send(command::StartListening{});
    utterance();
    threads(testing::ThreadGate::Mode::Refuse);
  }
  std::vector<std::string> errors() const {
    std::vector<std::string> out;
    for (const auto& e : t.host.events_named("voice-error"))
      out.push_back(e.payload.at("message").get<std::string>());
    return out;
  }
  std::optional<std::string> active() { return t.app.state->active_request.get(); }
  void begin_chat(const std::string& id) {
    (void)server::begin_request(t.app.state->active_request, id);
  }

  static void microphone(CaptureKind, const std::optional<std::string>&,
                         std::shared_ptr<FrameChannel>, std::size_t, CaptureReport report) {
    report(CaptureHandle(std::make_shared<StopChannel>(), "Built-in",
                         std::make_shared<std::atomic<bool>>(false)));
  }

  testing::TestApp t;
  std::shared_ptr<app::AppLink> link = std::make_shared<app::AppLink>(t.app);
  std::unique_ptr<LoopHost> host = make_app_loop_host(link);
  // The handle the shell would hold of this loop.
  app::Voice voice{std::make_shared<CommandChannel>(), std::make_shared<Player>(),
                   std::make_shared<std::atomic<bool>>(true)};
  VoiceLoop loop;
};

using Gate = testing::ThreadGate::Mode;

TEST(VoiceThread, NewsWhoseThreadCannotStartIsToldAndTheLoopServesOn) {
  AppLoop f;
  f.threads(Gate::Refuse);
  f.send(command::SpeakAudio{{1, 2, 3}});
  EXPECT_EQ(f.loop.state(), TurnState::Idle);
  const auto errors = f.errors();
  ASSERT_EQ(errors.size(), 1U);
  EXPECT_TRUE(errors[0].starts_with(kNewsNotPlayedText)) << errors[0];

  f.threads(Gate::Start);
  f.send(command::StartListening{});
  EXPECT_EQ(f.loop.state(), TurnState::Listening);
}

// An output that breaks as it is opened.
struct BrokenOutput final : platform::AudioOutput {
  std::expected<std::vector<platform::OutputDevice>, platform::AudioFailure> output_devices()
      override {
    throw std::runtime_error("the output broke");
  }
  std::expected<std::unique_ptr<platform::OutputStream>, platform::AudioFailure> open_device(
      const platform::OutputDevice&, platform::PcmFormat) override {
    throw std::runtime_error("the output broke");
  }
  std::expected<std::unique_ptr<platform::OutputStream>, platform::AudioFailure> open_default(
      platform::PcmFormat) override {
    throw std::runtime_error("the output broke");
  }
};

// Spoken news whose playback breaks still ends its turn: the loop is idle again.
TEST(VoiceThread, NewsThatBreaksWhilePlayingEndsItsTurn) {
  AppLoop f;
  set_audio_output(*f.voice.player, std::make_shared<BrokenOutput>());
  const std::string mp3 = testing::silent_mp3(4);
  const auto states = [&] {
    std::vector<std::string> out;
    for (const auto& e : f.t.host.events_named("listen-state"))
      out.push_back(e.payload.value("state", ""));
    return out;
  };
  f.send(command::SpeakAudio{std::vector<std::uint8_t>(mp3.begin(), mp3.end())});
  // The news began its turn, which the broken output may have ended already in the same pass.
  ASSERT_FALSE(states().empty());
  ASSERT_EQ(states().front(), "speaking");
  for (int i = 0; i < 1200 && f.loop.state() != TurnState::Idle; ++i)
    f.loop.pass(std::chrono::milliseconds(50));
  EXPECT_EQ(f.loop.state(), TurnState::Idle);
  EXPECT_EQ(states(), (std::vector<std::string>{"speaking", "idle"}));
}

// The threads of this process named `name`.
std::set<std::string> threads_named(const std::string& name) {
  std::set<std::string> found;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::string comm;
    std::getline(std::ifstream(task.path() / "comm"), comm);
    if (comm == name) found.insert(task.path().filename().string());
  }
  return found;
}

// How often thread `tid` of this process has given up the processor so far.
long context_switches(const std::string& tid) {
  std::ifstream status("/proc/self/task/" + tid + "/status");
  long total = 0;
  for (std::string key; status >> key;) {
    long value = 0;
    if (key == "voluntary_ctxt_switches:" || key == "nonvoluntary_ctxt_switches:") {
      status >> value;
      total += value;
    }
  }
  return total;
}

// Whether thread `tid` of this process is blocked in a futex wait without a time-out (a
// condition variable's plain wait): a thread that polls waits with one, or in another call.
bool waits_without_timeout(const std::string& tid) {
  std::ifstream file("/proc/self/task/" + tid + "/syscall");
  long number = -1;
  std::string op, uaddr, value, timeout;
  if (!(file >> number >> uaddr >> op >> value >> timeout)) return false;
  bool futex = number == SYS_futex;
#ifdef SYS_futex_time64
  futex = futex || number == SYS_futex_time64;
#endif
  return futex && timeout == "0x0";
}

// Waits (a bounded number of looks) until thread `tid` waits without a time-out.
bool comes_to_rest(const std::string& tid) {
  for (int i = 0; i < 3000; ++i) {
    if (waits_without_timeout(tid)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST(VoiceThread, SleepsUntilACommandComes) {
  testing::TestApp t;
  const auto before = threads_named("kelvo-voice");
  auto voice = start_voice_thread(t.app, server::VoiceMode::Push, std::nullopt);
  ASSERT_TRUE(voice);
  std::string tid;
  for (int i = 0; i < 200 && tid.empty(); ++i) {
    for (const auto& id : threads_named("kelvo-voice"))
      if (!before.contains(id)) tid = id;
    if (tid.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_FALSE(tid.empty()) << "no voice thread";
  // With no microphone open, nothing wakes the loop but a command: it waits with no time-out.
  EXPECT_TRUE(comes_to_rest(tid));
  const long asleep = context_switches(tid);
  send_voice_command(*voice, command::CancelListening{});
  for (int i = 0; i < 200 && context_switches(tid) == asleep; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_GT(context_switches(tid), asleep) << "the command did not wake the voice thread";
}

TEST(Player, PlaybackControls) {
  Player player;
  EXPECT_FALSE(pause_playback(player));
  EXPECT_FALSE(resume_playback(player));
  auto sink = std::make_shared<platform::fake::FakeAudioSink>();
  player.sink = sink;
  EXPECT_FALSE(resume_playback(player));
  EXPECT_TRUE(pause_playback(player));
  EXPECT_FALSE(pause_playback(player));
  EXPECT_TRUE(resume_playback(player));
  stop_playback(player);
  EXPECT_EQ(player.generation.load(), 1u);
  EXPECT_TRUE(sink->stopped());
  EXPECT_FALSE(player.sink);

  set_output_device(player, "  \t");
  EXPECT_FALSE(output_device(player));
  set_output_device(player, "Speakers");
  EXPECT_EQ(output_device(player), "Speakers");
}

// A click on the overlay stops at once through the window's press; the busy page hears of the
// click later and asks again, naming what it showed. A turn started in between goes on; the
// overlay's keyboard activation, which has no press, stops what is shown.
TEST(VoiceThread, TheOverlaysLateClickLeavesTheNextTurnAlone) {
  AppLoop f;
  f.t.app.voice = f.voice;
  const auto shown = [&] {  // the stretch of the last listen-state, as the page keeps it
    return f.t.host.events_named("listen-state").back().payload.value("stretch", 0);
  };
  const auto page_stop = [&](std::uint64_t stretch) {
    const nlohmann::json args = {{"stretch", stretch}};
    ASSERT_TRUE(shell::commands::cancel_listening(
        f.t.app, shell::commands::Args("cancel_listening", args, "overlay")));
    ASSERT_TRUE(shell::commands::stop_speaking(
        f.t.app, shell::commands::Args("stop_speaking", args, "overlay")));
    f.loop.pass(std::chrono::milliseconds(0));
  };

  f.send(command::StartListening{});
  const std::uint64_t clicked = shown();
  EXPECT_FALSE(shell::on_window_event(f.t.app, "overlay", platform::WindowEvent::Pressed));
  f.loop.pass(std::chrono::milliseconds(0));
  EXPECT_EQ(f.loop.state(), TurnState::Idle);
  f.send(command::StartListening{});  // the talk shortcut, right after the click
  const auto generation = f.voice.player->generation.load();
  page_stop(clicked);
  EXPECT_EQ(f.loop.state(), TurnState::Listening);
  EXPECT_EQ(f.voice.player->generation.load(), generation);  // nothing was stopped

  // The new turn goes on to think: its task waits, as the pool's kept thread is busy and no
  // other thread runs anything.
  const testing::BusyThread busy([&](auto fn) { f.t.runtime.spawn(std::move(fn)); });
  f.threads(Gate::Hold);
  f.utterance();
  EXPECT_EQ(f.loop.state(), TurnState::Busy);
  page_stop(clicked);
  EXPECT_EQ(f.loop.state(), TurnState::Busy);

  page_stop(shown());  // the overlay activated from the keyboard
  EXPECT_EQ(f.loop.state(), TurnState::Idle);
  EXPECT_GT(f.voice.player->generation.load(), generation);
}

}  // namespace
}  // namespace kelvo::voice
