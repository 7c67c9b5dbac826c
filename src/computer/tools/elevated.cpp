// The administrator path of the command runner. The elevation tool (pkexec) runs a small bash
// wrapper as root; the runner can't signal root processes, so the wrapper itself keeps the
// time limit and ends the command's group, and it reports over a socket of its own (its
// standard input), so that a refusal of the elevation tool is never taken for the command's
// exit code or the other way round.
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <charconv>
#include <chrono>

#include <fmt/format.h>

#include "computer/tools/child_process.h"
#include "computer/tools/command.h"

namespace kelvo::computer::tools {
namespace {

using namespace std::chrono_literals;

// Past the limit, for the wrapper to end the command and say so; after that the run is given
// up on as one that could not be stopped.
constexpr auto kElevatedMargin = 5s;

// Runs as root with the command as $1. The socket that arrives as standard input carries
// "started" from the wrapper, then from the runner the seconds the command may still take
// ("0": none, so it does not run), then "exit N" or "timeout" from the wrapper. The command
// runs in a process group of its own with /dev/null as input and the wrapper's output and
// error; the wrapper's own messages go nowhere. Once the command has exited, what is left of its
// group gets a grace of a second and is then killed.
constexpr std::string_view kWrapper = R"(exec 3>&0 </dev/null 4>&2 2>/dev/null
printf 'started\n' >&3
IFS= read -r limit <&3 || exit 0
[ "$limit" = 0 ] && exit 0
trap 'timed_out=1; kill -KILL -- "-$job"' USR1
set -m
/bin/bash --noprofile --norc -c "$1" 2>&4 3>&- 4>&- &
job=$!
(sleep "$limit"; kill -USR1 $$) >/dev/null 3>&- 4>&- &
timer=$!
set +m
while wait "$job"; code=$?; kill -0 "$job"; do :; done
kill -KILL -- "-$timer"
if [ -n "$timed_out" ]; then printf 'timeout\n' >&3; exit 0; fi
for _ in 1 2 3 4 5 6 7 8 9 10; do kill -0 -- "-$job" || break; sleep 0.1; done
kill -KILL -- "-$job"
printf 'exit %d\n' "$code" >&3
)";

// What the wrapper said on its socket.
struct WrapperReport {
  bool started = false;
  bool timed_out = false;
  std::optional<std::int32_t> exit_code;
  bool closed = false;  // every writer let go of the socket
  std::string pending;

  // Takes what the socket holds now, without waiting.
  void read_from(int socket) {
    char buffer[256];
    while (!closed) {
      const ssize_t n = ::recv(socket, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) break;  // nothing more for now (or an error: the process tells the rest)
      if (n == 0) closed = true;
      pending.append(buffer, static_cast<std::size_t>(n));
    }
    for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
      take_line(std::string_view(pending).substr(0, end));
      pending.erase(0, end + 1);
    }
  }

  void take_line(std::string_view line) {
    if (line == "started") started = true;
    if (line == "timeout") timed_out = true;
    if (line.starts_with("exit ")) {
      std::int32_t code = 0;
      const std::string_view digits = line.substr(5);
      const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), code);
      if (error == std::errc() && end == digits.data() + digits.size()) exit_code = code;
    }
  }
};

// The seconds left before the deadline, as `sleep` takes them; "0" when none are.
std::string seconds_left(ProcessClock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - ProcessClock::now());
  if (left.count() <= 0) return "0";
  return fmt::format("{}.{:03}", left.count() / 1000, left.count() % 1000);
}

}  // namespace

TaskOutcome run_elevated(std::string_view command, int limit_s,
                         const std::vector<std::string>& elevator) {
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
    return outcome_error(fmt::format("Couldn't start the command: {}", os_error_text(errno)));
  }
  UniqueFd socket(pair[0]), theirs(pair[1]);
  std::vector<std::string> argv = elevator;
  for (std::string& arg : bash_argv(kWrapper)) argv.push_back(std::move(arg));
  argv.emplace_back("kelvo-admin");  // the wrapper's $0
  argv.emplace_back(command);
  auto started = StartedProcess::start(argv, theirs.get(), kHeldStreamBytes);
  theirs.reset();
  if (!started) return outcome_error(started.error());
  ChildProcess& child = (*started)->child();

  const auto deadline = ProcessClock::now() + std::chrono::seconds(limit_s);
  WrapperReport report;
  bool answered = false;       // the wrapper was told how long the command may take
  bool too_late = false;       // ... and that was no time at all
  bool prompt_closed = false;  // the elevation tool was stopped before the wrapper started
  bool past_margin = false;    // given up on at the margin past the limit...
  bool left_running = false;   // ... and still there
  while (true) {
    if (report.closed) {
      std::this_thread::sleep_for(kPollEvery);
    } else {
      pollfd ready{socket.get(), POLLIN, 0};
      ::poll(&ready, 1, static_cast<int>(kPollEvery.count()));
    }
    report.read_from(socket.get());
    if (report.started && !answered) {
      const std::string left = seconds_left(deadline);
      too_late = left == "0";
      const std::string line = left + "\n";
      [[maybe_unused]] const ssize_t n =
          ::send(socket.get(), line.data(), line.size(), MSG_NOSIGNAL);
      answered = true;
    }
    const ChildState state = child.poll();
    if (state.kind == ChildState::unreadable) {
      child.let_go();
      break;
    }
    if (state.kind == ChildState::ended) {
      child.reap();
      break;
    }
    const auto now = ProcessClock::now();
    // Until it has started the wrapper, the elevation tool still runs as this user.
    if (!report.started && !prompt_closed && now >= deadline) prompt_closed = child.end_group();
    if (now >= deadline + kElevatedMargin) {
      past_margin = true;
      child.end_group();
      left_running = !child.reap_within(kReaderGrace);
      break;
    }
  }
  report.read_from(socket.get());
  CommandRun run;
  auto outputs = (*started)->collect(ProcessClock::now() + kReaderGrace, run.dropped_characters);
  run.stdout_text = std::move(outputs.out);
  run.stderr_text = std::move(outputs.err);

  if (!report.started && !prompt_closed && !past_margin) {
    // The elevation tool refused, failed or was dismissed; what it printed is its reason.
    const std::string said = join_output(run.stdout_text, run.stderr_text);
    return outcome_error(
        said.empty() ? "Administrator access was declined, or the elevated command couldn't start."
                     : fmt::format("Administrator access was declined or failed: {}", said));
  }
  // Only what happened: the wrapper's word on the command, else where the limit caught it.
  run.timed_out = true;
  if (too_late || !report.started) {
    run.limit_end = LimitEnd::prompt_closed;
  } else if (report.timed_out) {
    run.limit_end = LimitEnd::stopped;
  } else if (report.exit_code || !past_margin) {
    run.timed_out = false;
    run.exit_code = report.exit_code;  // none: the wrapper ended without a word
  } else {
    run.limit_end = left_running ? LimitEnd::left_running : LimitEnd::stopped;
  }
  return command_outcome(run, limit_s);
}

}  // namespace kelvo::computer::tools
