// The runner's side of both paths of the command runner. The supervisor (supervisor.h) runs
// the command, as this user or, under the elevation tool, as root; it keeps the time limit and
// ends everything the command started, and it reports over a socket of its own (its standard
// input), so that a refusal of the elevation tool is never taken for the command's exit code or
// the other way round. Its word counts only when it exited on its own with its status for a
// report made; one that died (a command can kill a supervisor of its own user) is said to have.
// Where the program may make one, the run's processes are held in a cgroup of their own
// (command_cgroup.h), which the runner ends whatever became of the supervisor, and whose word on
// what is left is the last; elsewhere the command's group is ended from here, and what left it
// is out of sight once the supervisor is gone. The runner reads the command's output and error
// through pipes, and gives the command the environment the program was started with (which the
// supervisor, as root, cuts down to what is safe there).
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>

#include <cerrno>
#include <charconv>
#include <chrono>

#include <fmt/format.h>

#include "base/start_environment.h"
#include "computer/tools/child_process.h"
#include "computer/tools/command.h"
#include "computer/tools/command_cgroup.h"
#include "computer/tools/process_parent.h"
#include "computer/tools/supervisor.h"

namespace kelvo::computer::tools {
namespace {

using namespace std::chrono_literals;

// Past the limit, for the supervisor to end the command and say so; after that the run is given
// up on as one that could not be stopped.
constexpr auto kSupervisorMargin = 5s;

std::string& configured_supervisor() {
  static std::string program;
  return program;
}

// What the supervisor said on its socket.
struct SupervisorReport {
  bool started = false;
  std::optional<pid_t> group;  // the command's process group
  bool timed_out = false;
  bool left = false;          // ... or the exit, and something could not be ended
  std::optional<int> failed;  // bash did not start: the errno
  std::optional<std::int32_t> exit_code;
  bool closed = false;  // every writer let go of the socket
  std::string pending;

  bool final() const { return timed_out || failed || exit_code; }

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

  template <typename Number>
  static std::optional<Number> number(std::string_view digits) {
    Number value{};
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
  }

  void take_line(std::string_view line) {
    if (line == "started") started = true;
    if (line == "timeout") timed_out = true;
    if (line == "timeout left") timed_out = left = true;
    if (line.starts_with("running ")) {
      if (const auto id = number<pid_t>(line.substr(8)); id && *id > 0) group = *id;
    }
    if (line.starts_with("failed ")) failed = number<int>(line.substr(7));
    if (line.starts_with("exit ")) {
      std::string_view rest = line.substr(5);
      if (rest.ends_with(" left")) {
        rest.remove_suffix(5);
        left = true;
      }
      exit_code = number<std::int32_t>(rest);
    }
  }
};

// The command's environment as the supervisor takes it: the program's start environment, each
// entry ended by a NUL, then a lone NUL. A supervisor that runs the command as root keeps only
// what is safe as root of it, by itself.
std::string environment_block() {
  std::string block;
  for (char* const* entry = base::start_environment(); *entry; ++entry) {
    const std::string_view text = *entry;
    if (text.empty()) continue;
    block += text;
    block += '\0';
  }
  block += '\0';
  return block;
}

// Sends all of `text`, waiting where the socket is full; false when the supervisor went away.
bool send_all(int socket, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::send(socket, text.data(), text.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The seconds left before the deadline, as `sleep` takes them; "0" when none are.
std::string seconds_left(ProcessClock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - ProcessClock::now());
  if (left.count() <= 0) return "0";
  return fmt::format("{}.{:03}", left.count() / 1000, left.count() % 1000);
}

}  // namespace

void set_supervisor_program(std::string program) { configured_supervisor() = std::move(program); }

TaskOutcome run_supervised(std::string_view command, int limit_s,
                           const std::vector<std::string>& elevator) {
  const bool elevated = !elevator.empty();
  const std::string& supervisor = configured_supervisor();
  if (supervisor.empty()) return outcome_error("Couldn't start the command: no command runner.");
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
    return outcome_error(fmt::format("Couldn't start the command: {}", os_error_text(errno)));
  }
  UniqueFd socket(pair[0]), theirs(pair[1]);
  std::vector<std::string> argv = elevator;
  argv.push_back(supervisor);
  argv.emplace_back(elevated ? kSuperviseElevatedFlag : kSuperviseFlag);
  argv.emplace_back(command);
  // Made before the supervisor starts and given the started process before the command can run
  // (the supervisor waits for its environment): with an elevator that execs the supervisor, as
  // pkexec does, all that the command starts is born inside.
  std::optional<CommandCgroup> cgroup = CommandCgroup::make();
  auto started = StartedProcess::start(argv, theirs.get(), kHeldStreamBytes);
  theirs.reset();
  if (!started) return outcome_error(started.error());
  ChildProcess& child = (*started)->child();
  if (cgroup && !cgroup->add(child.pid())) cgroup.reset();

  const auto deadline = ProcessClock::now() + std::chrono::seconds(limit_s);
  SupervisorReport report;
  bool answered = false;       // the supervisor was told how long the command may take
  bool too_late = false;       // ... and that was no time at all
  bool prompt_closed = false;  // stopped before the supervisor started (the elevation prompt)
  bool past_margin = false;    // given up on at the margin past the limit
  bool unreadable = false;     // its state could not be read
  bool vouched = false;        // it exited with the supervisor's status for a report made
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
      send_all(socket.get(), environment_block() + left + "\n");
      answered = true;
    }
    const ChildState state = child.poll();
    if (state.kind == ChildState::unreadable) {
      child.let_go();
      unreadable = true;
      break;
    }
    if (state.kind == ChildState::ended) {
      // Only a supervisor that exited on its own with its status for a report made (which the
      // elevation tool passes on) is taken at its word.
      vouched = state.exited && state.exit_code == 0;
      child.reap();
      break;
    }
    const auto now = ProcessClock::now();
    // Until the supervisor has started, what runs (the elevation tool) runs as this user.
    if (!report.started && !prompt_closed && now >= deadline) prompt_closed = child.end_group();
    if (now >= deadline + kSupervisorMargin) {
      // A supervisor that did not end the command (one that the command stopped, say): all of
      // the run's cgroup, or else the command's group, goes with the supervisor.
      past_margin = true;
      report.read_from(socket.get());
      if (cgroup) {
        cgroup->end(kReaderGrace);
      } else if (report.group && !report.final() && process_parent(*report.group) == child.pid()) {
        // Its leader is the supervisor's child, not reaped: the id is the group's still.
        ::kill(-*report.group, SIGKILL);
      }
      child.end_group();
      child.reap_within(kReaderGrace);
      break;
    }
  }
  report.read_from(socket.get());
  // The supervisor was killed, or ended without a word that counts: the command is ended from
  // here, by the run's cgroup, else by its group (whose id no other process can take while one
  // of it lives), before its output is waited for.
  const bool runner_ended = report.started && !report.failed && !too_late && !past_margin &&
                            !unreadable && !(vouched && report.final());
  if (runner_ended && !cgroup && report.group) ::kill(-*report.group, SIGKILL);
  // Whatever the supervisor said, the kernel's word on the run's cgroup is the last: what is
  // left in it now is ended, and what could not be ended is said.
  const bool cgroup_emptied = cgroup && cgroup->end(kReaderGrace);
  // Whether something is left running: the cgroup's word where the run has one, else `otherwise`.
  const auto left = [&](bool otherwise) { return cgroup ? !cgroup_emptied : otherwise; };
  CommandRun run;
  auto outputs = (*started)->collect(ProcessClock::now() + kReaderGrace, run.dropped_characters);
  run.stdout_text = std::move(outputs.out);
  run.stderr_text = std::move(outputs.err);

  if (report.failed) {
    return outcome_error(
        fmt::format("Couldn't start the command: {}", os_error_text(*report.failed)));
  }
  if (!report.started && !prompt_closed && !past_margin) {
    // The elevation tool refused, failed or was dismissed; what it printed is its reason.
    const std::string said = join_output(run.stdout_text, run.stderr_text);
    if (!elevated) {
      return outcome_error(said.empty() ? "Couldn't start the command."
                                        : fmt::format("Couldn't start the command: {}", said));
    }
    return outcome_error(
        said.empty() ? "Administrator access was declined, or the elevated command couldn't start."
                     : fmt::format("Administrator access was declined or failed: {}", said));
  }
  // Only what happened: the supervisor's word on the command, else where the limit caught it.
  run.timed_out = true;
  if (too_late || !report.started) {
    run.limit_end = elevated ? LimitEnd::prompt_closed : LimitEnd::stopped;
  } else if (past_margin) {
    // The supervisor did not end the command at the limit and was itself given up on; without
    // a cgroup, what the command started beyond its group is out of sight.
    run.limit_end = left(true) ? LimitEnd::left_running : LimitEnd::stopped;
  } else if (unreadable) {
    run.timed_out = false;  // no word that counts: the exit code is unknown
  } else if (runner_ended) {
    run.timed_out = false;
    run.runner_ended = true;
    // Without a cgroup, what had left the group went elsewhere with the supervisor's end, out
    // of sight: it is not said to be stopped.
    run.left_running = left(true);
  } else if (report.timed_out) {
    run.limit_end = left(report.left) ? LimitEnd::left_running : LimitEnd::stopped;
  } else {
    run.timed_out = false;
    run.exit_code = report.exit_code;
    run.left_running = left(report.left);
  }
  return command_outcome(run, limit_s);
}

TaskOutcome run_elevated(std::string_view command, int limit_s,
                         const std::vector<std::string>& elevator) {
  return run_supervised(command, limit_s, elevator);
}

}  // namespace kelvo::computer::tools
