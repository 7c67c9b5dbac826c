#include <sys/syscall.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>

#include "platform/fake/fake_audio_output.h"
#include "support/test_app.h"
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
  auto voice = start_voice_thread(t.app, VoiceMode::Push, std::nullopt);
  ASSERT_TRUE(voice);
  EXPECT_TRUE(voice->available->load());
  for (int i = 0; i < 100; ++i) send_voice_command(*voice, command::CancelListening{});
}

TEST(VoiceThread, ATurnWhoseTaskCannotStartFailsWithATextAndTheLoopServesOn) {
  using namespace std::chrono_literals;
  auto refuse = std::make_shared<std::atomic<bool>>(true);
  testing::TestApp t({.threads = [refuse](std::function<void()> fn) {
    if (refuse->load())
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    shell::start_detached_thread(std::move(fn));
  }});
  // The state the loop acts on, without set-up (whose tasks would leave idle threads behind).
  t.app.state =
      std::make_unique<shell::AppState>(t.data_dir() / "state.json", std::nullopt, server::Prefs{});
  auto link = std::make_shared<AppLink>(t.app);
  const auto host = make_app_loop_host(link);
  auto commands = std::make_shared<CommandChannel>();
  const AsyncCaptureStarter microphone = [](CaptureKind, const std::optional<std::string>&,
                                            std::shared_ptr<FrameChannel>, std::size_t,
                                            CaptureReport report) {
    report(CaptureHandle(std::make_shared<StopChannel>(), "Built-in",
                         std::make_shared<std::atomic<bool>>(false)));
  };
  VoiceLoop loop(*host, microphone, commands, std::make_shared<Player>(),
                 std::make_shared<std::atomic<bool>>(true),
                 LoopStart{VoiceMode::Push, std::nullopt});
  loop.start();
  const auto feed = [&](std::int16_t level, int n) {
    for (int i = 0; i < n; ++i) {
      loop.chunks()->send(Frame(kFrameLen, level));
      loop.pass(0ms);
    }
  };

  commands->send(command::StartListening{});
  loop.pass(0ms);
  loop.pass(0ms);  // the microphone's report
  feed(0, 10);
  feed(5000, 5);
  feed(0, 50);  // the utterance is over: its turn cannot start
  EXPECT_EQ(loop.state(), TurnState::Idle);
  const auto errors = t.host.events_named("voice-error");
  ASSERT_EQ(errors.size(), 1U);
  EXPECT_TRUE(errors[0].payload.at("message").get<std::string>().starts_with(kTurnNotStartedText))
      << errors[0].payload.dump();
  EXPECT_EQ(t.app.state->active_request.get(), std::nullopt);

  refuse->store(false);
  commands->send(command::StartListening{});
  loop.pass(0ms);
  EXPECT_EQ(loop.state(), TurnState::Listening);
  link->release();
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
  auto voice = start_voice_thread(t.app, VoiceMode::Push, std::nullopt);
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

}  // namespace
}  // namespace kelvo::voice
