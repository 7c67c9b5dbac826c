// The program against a sound server that stops answering, for tests/real/stalled_sound_server.sh.
// The probe's own thread plays the main thread of a whole application on the fake shell.
//   devices PID   stops the server PID (SIGSTOP), asks for `audio_devices` and then for
//                 `get_prefs`, and prints how long the call took on the main thread, whether
//                 get_prefs answered first and what audio_devices answered after how long
//   voice PID     hands-free voice side on the real microphone; stops the server and, for 12 s,
//                 starts and cancels listening: prints the slowest answer to a command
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

#include "shell/commands/dispatcher.h"
#include "support/test_app.h"

namespace {

using namespace kelvo;
using Clock = std::chrono::steady_clock;

long ms_since(Clock::time_point start) {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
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

void invoke(shell::App& app, const char* name, Answer& answer, Clock::time_point start) {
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

// How long after `start` the loop was in `state`, waiting up to 10 s: a `listen-state` event
// with it came after the `seen` ones, or the loop's last event already said it (a microphone
// that failed while listening has dropped the turn to idle before a cancel arrives).
long state_after(testing::TestApp& t, std::size_t seen, const char* state,
                 Clock::time_point start) {
  while (ms_since(start) < 10'000) {
    const auto events = t.host.events_named("listen-state");
    for (std::size_t i = seen; i < events.size(); ++i)
      if (events[i].payload.value("state", "") == state) return ms_since(start);
    if (std::string(state) == "idle" && !events.empty() &&
        events.back().payload.value("state", "") == state)
      return ms_since(start);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return 10'000;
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

int voice_side(testing::TestApp& t, pid_t server) {
  // Hands-free and awake keeps the microphone open, and its default is compared while idle:
  // the server is stopped once the microphone's stream is there.
  const auto settle = Clock::now();
  while (!microphone_open() && ms_since(settle) < 30'000)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  kill(server, SIGSTOP);
  const auto stopped = Clock::now();
  long slowest = 0;
  int rounds = 0;
  while (ms_since(stopped) < 12'000) {
    for (const char* name : {"start_listening", "cancel_listening"}) {
      const std::size_t seen = t.host.events_named("listen-state").size();
      Answer answer;
      const auto start = Clock::now();
      invoke(t.app, name, answer, start);
      const char* state = name == std::string("start_listening") ? "listening" : "idle";
      slowest = std::max(slowest, state_after(t, seen, state, start));
    }
    ++rounds;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  kill(server, SIGCONT);
  std::printf("voice rounds %d slowest %ld\n", rounds, slowest);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const std::string mode = argv[1];
  const pid_t server = static_cast<pid_t>(std::stol(argv[2]));
  testing::TestApp t;
  if (mode == "voice") {
    std::filesystem::create_directories(t.data_dir());
    std::ofstream(t.data_dir() / "state.json") << R"({"voice_mode":"handsfree"})";
  }
  if (auto failed = t.setup()) {
    std::printf("setup: %s\n", failed->c_str());
    return 1;
  }
  // Signed in, so that the talk shortcut's command starts listening.
  t.app.state->current_session.set(server::Session{"http://127.0.0.1:9", "token"});
  if (mode == "devices") return devices(t, server);
  if (mode == "voice") return voice_side(t, server);
  return 2;
}
