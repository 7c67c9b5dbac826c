// The program against a sound server that stops answering or goes away, for
// tests/real/stalled_sound_server.sh and bench/stalled_sound_server.sh. The probe's own thread
// plays the main thread of a whole application on the fake shell.
//   devices PID          stops the server PID (SIGSTOP), asks for `audio_devices` and then for
//                        `get_prefs`: prints how long the first call held the main thread,
//                        whether get_prefs answered before audio_devices, and what
//                        audio_devices answered after how long
//   voice PID ROUNDS     hands-free voice side on the real microphone; stops the server once the
//                        microphone's stream is there and, while it stays stopped, starts and
//                        cancels listening ROUNDS times: prints how many of the commands were
//                        answered, the slowest answer and the time the rounds took
//   seam PID             the audio seam itself: lists the devices, stops the server PID and asks
//                        again, for the default microphone's configuration, for a capture
//                        stream on it and for the default output: prints each failure's kind
//                        and text ("snapshot timed-out A backend-...")
//   restart SERVER DIR   push-to-talk against the agent at SERVER with the real output: two
//                        turns, the second once the script has started the sound server again
//                        and made DIR/restarted; prints "listening N" when the N-th turn
//                        listens (the script then speaks), "turn N done" once its reply was
//                        spoken, then the device lists as the same program has them
// The server is let go again (SIGCONT) before the probe ends.
#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/linux/pulse_audio_host.h"
#include "platform/linux/pulse_output.h"
#include "shell/commands/dispatcher.h"
#include "support/test_app.h"

namespace {

using namespace kelvo;
using Clock = std::chrono::steady_clock;

long ms_since(Clock::time_point start) {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

// The answer of one command, from whichever thread gives it.
struct Answer {
  std::mutex mu;
  std::condition_variable cv;
  std::optional<platform::CommandResult> result;
  long at_ms = -1;

  platform::Responder responder(Clock::time_point start) {
    return [this, start](platform::CommandResult r) {
      std::lock_guard lock(mu);
      result = std::move(r);
      at_ms = ms_since(start);
      cv.notify_all();
    };
  }
  bool wait(std::chrono::seconds bound) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, bound, [&] { return result.has_value(); });
  }
  bool done() {
    std::lock_guard lock(mu);
    return result.has_value();
  }
};

void invoke(app::App& app, const char* name, Answer& answer, Clock::time_point start) {
  (void)shell::commands::invoke_handler(
      app,
      platform::Invocation{name, nlohmann::json::object(), "main", answer.responder(start), {}});
}

int devices(testing::TestApp& t, pid_t server) {
  kill(server, SIGSTOP);
  Answer listed;
  Answer prefs;
  const auto start = Clock::now();
  invoke(t.app, "audio_devices", listed, start);
  std::printf("dispatch %ld\n", ms_since(start));
  invoke(t.app, "get_prefs", prefs, start);
  const bool first = prefs.done() && !listed.done();
  std::printf("other %ld first %d\n", prefs.at_ms, first ? 1 : 0);
  if (!listed.wait(std::chrono::seconds(30))) {
    std::printf("devices: no answer\n");
  } else if (*listed.result) {
    std::printf("devices %ld ok\n", listed.at_ms);
  } else {
    std::printf("devices %ld error %s\n", listed.at_ms, listed.result->error().c_str());
  }
  kill(server, SIGCONT);
  return 0;
}

const char* kind_name(platform::AudioFailure::Kind kind) {
  switch (kind) {
    case platform::AudioFailure::NoDevice:
      return "no-device";
    case platform::AudioFailure::DeviceGone:
      return "device-gone";
    case platform::AudioFailure::Unsupported:
      return "unsupported";
    case platform::AudioFailure::TimedOut:
      return "timed-out";
    case platform::AudioFailure::Failed:
      return "failed";
  }
  return "?";
}

template <typename T>
void report(const char* step, const std::expected<T, platform::AudioFailure>& result) {
  if (result)
    std::printf("%s ok\n", step);
  else
    std::printf("%s %s %s\n", step, kind_name(result.error().kind), result.error().text.c_str());
  std::fflush(stdout);
}

int seam(pid_t server) {
  platform::linux_impl::PulseAudioHost host;
  auto before = host.snapshot(std::chrono::seconds(5));
  report("before", before);
  if (!before || !before->default_input) return 1;
  kill(server, SIGSTOP);
  report("snapshot", host.snapshot(std::chrono::seconds(2)));
  report("config", before->default_input->default_input_config());
  auto stream = before->default_input->build_input_stream(
      platform::StreamConfig{1, 16000, platform::SampleFormat::F32}, {});
  report("build", stream);
  platform::linux_impl::PulseOutput output;
  report("output", output.open_default(platform::PcmFormat{24000, 1}));
  kill(server, SIGCONT);
  return 0;
}

// The index of the first `listen-state` event from `seen` on whose state is `state`, waiting
// up to `bound` for it; none when it did not come. A wait for idle also takes the loop's last
// event when that already said idle (a microphone that failed while listening has dropped the
// turn to idle before a cancel arrives).
std::optional<std::size_t> state_after(testing::TestApp& t, std::size_t seen, const char* state,
                                       std::chrono::seconds bound) {
  const auto start = Clock::now();
  while (Clock::now() - start < bound) {
    const auto events = t.host.events_named("listen-state");
    for (std::size_t i = seen; i < events.size(); ++i)
      if (events[i].payload.value("state", "") == state) return i;
    if (std::string(state) == "idle" && !events.empty() &&
        events.back().payload.value("state", "") == state)
      return events.size() - 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return std::nullopt;
}

// Whether the sound server has a recording stream (the program's microphone).
bool microphone_open() {
  FILE* list = popen("pactl list short source-outputs 2>/dev/null", "r");
  if (!list) return false;
  char line[256];
  const bool any = std::fgets(line, sizeof line, list) != nullptr;
  pclose(list);
  return any;
}

int voice_side(testing::TestApp& t, pid_t server, int rounds) {
  // Hands-free and awake keeps the microphone open, and its default is compared while idle:
  // the server is stopped once the microphone's stream is there.
  const auto settle = Clock::now();
  while (!microphone_open() && ms_since(settle) < 30'000)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  kill(server, SIGSTOP);
  const auto stopped = Clock::now();
  long slowest = 0;
  int answered = 0;
  for (int round = 0; round < rounds; ++round) {
    for (const char* name : {"start_listening", "cancel_listening"}) {
      const std::size_t seen = t.host.events_named("listen-state").size();
      Answer answer;
      const auto start = Clock::now();
      invoke(t.app, name, answer, start);
      const char* state = name == std::string("start_listening") ? "listening" : "idle";
      if (state_after(t, seen, state, std::chrono::seconds(30))) ++answered;
      slowest = std::max(slowest, ms_since(start));
    }
    // Room for the work each round leaves in the background (the microphone's reopening).
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  const long elapsed = ms_since(stopped);
  kill(server, SIGCONT);
  std::printf("voice commands %d answered %d slowest %ld rounds-took %ld\n", 2 * rounds, answered,
              slowest, elapsed);
  return 0;
}

bool wait_for_file(const std::filesystem::path& path) {
  const auto start = Clock::now();
  while (!std::filesystem::exists(path)) {
    if (Clock::now() - start > std::chrono::seconds(60)) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// One push-to-talk turn: listening, the script's speech, the reply spoken, idle again.
bool push_to_talk_turn(testing::TestApp& t, int number) {
  const std::size_t seen = t.host.events_named("listen-state").size();
  const std::size_t results = t.host.events_named("voice-result").size();
  Answer answer;
  invoke(t.app, "start_listening", answer, Clock::now());
  const auto listening = state_after(t, seen, "listening", std::chrono::seconds(30));
  if (!listening) return say("turn " + std::to_string(number) + ": no listening"), false;
  say("listening " + std::to_string(number));
  const auto speaking = state_after(t, *listening + 1, "speaking", std::chrono::seconds(60));
  const auto idle =
      speaking ? state_after(t, *speaking + 1, "idle", std::chrono::seconds(60)) : std::nullopt;
  for (const auto& e : t.host.events_named("voice-error")) say("voice-error " + e.payload.dump());
  if (!idle || t.host.events_named("voice-result").size() <= results) {
    std::string states;
    for (const auto& e : t.host.events_named("listen-state"))
      states.append(" ").append(e.payload.value("state", ""));
    return say("turn " + std::to_string(number) + ": no reply; states" + states), false;
  }
  say("turn " + std::to_string(number) + " done");
  return true;
}

int restart(testing::TestApp& t, const std::filesystem::path& dir) {
  if (!push_to_talk_turn(t, 1)) return 1;
  say("restart");
  if (!wait_for_file(dir / "restarted")) return say("the sound server did not come back"), 1;
  if (!push_to_talk_turn(t, 2)) return 1;
  Answer listed;
  invoke(t.app, "audio_devices", listed, Clock::now());
  if (!listed.wait(std::chrono::seconds(30))) return say("devices: no answer"), 1;
  if (!*listed.result) return say("devices error " + listed.result->error()), 1;
  const auto* json = std::get_if<nlohmann::ordered_json>(&listed.result->value());
  say("devices " + (json ? json->dump() : std::string("(bytes)")));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string mode = argv[1];
  testing::TestAppOptions options;
  if (mode == "restart")
    options.audio_output = std::make_shared<platform::linux_impl::PulseOutput>();
  testing::TestApp t(std::move(options));
  if (mode == "voice") {
    std::filesystem::create_directories(t.data_dir());
    std::ofstream(t.data_dir() / "state.json") << R"({"voice_mode":"handsfree"})";
  }
  if (auto failed = t.setup()) {
    std::printf("setup: %s\n", failed->c_str());
    return 1;
  }
  // Signed in, so that the talk shortcut's command starts listening.
  const std::string server_url = mode == "restart" ? argv[2] : "http://127.0.0.1:9";
  t.app.state->current_session.set(server::Session{server_url, "token"});
  if (mode == "devices") return devices(t, static_cast<pid_t>(std::stol(argv[2])));
  if (mode == "seam") return seam(static_cast<pid_t>(std::stol(argv[2])));
  if (mode == "voice" && argc == 4)
    return voice_side(t, static_cast<pid_t>(std::stol(argv[2])), std::stoi(argv[3]));
  if (mode == "restart" && argc == 4) return restart(t, argv[3]);
  return 2;
}
