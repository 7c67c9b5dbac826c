#include "computer/tools/supervisor.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <expected>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "computer/tools/child_process.h"
#include "computer/tools/command.h"
#include "computer/tools/elevated_environment.h"
#include "computer/tools/process_parent.h"
#include "computer/tools/unique_fd.h"

namespace kelvo::computer::tools {
namespace {

using namespace std::chrono_literals;

// After the command exited, for what it left in the background to finish on its own.
constexpr auto kExitGrace = 1s;
// How long the processes that were killed get to die before they count as not ended.
constexpr auto kEndGrace = 2s;
constexpr auto kEndPoll = 10ms;

void say(int control, std::string_view line) {
  const std::string text = std::string(line) + "\n";
  [[maybe_unused]] const ssize_t n = ::send(control, text.data(), text.size(), MSG_NOSIGNAL);
}

// What the runner sends, read in pieces that each end at a given character.
class Incoming {
 public:
  explicit Incoming(int socket) : socket_(socket) {}

  // The text before the next `end`, which is taken as well; none when the runner went away.
  std::optional<std::string> until(char end) {
    while (true) {
      if (const std::size_t at = buffer_.find(end); at != std::string::npos) {
        std::string piece = buffer_.substr(0, at);
        buffer_.erase(0, at + 1);
        return piece;
      }
      char chunk[4096];
      const ssize_t n = ::recv(socket_, chunk, sizeof chunk, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return std::nullopt;
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

 private:
  int socket_;
  std::string buffer_;
};

// The command's environment: entries ended by a NUL each, then an empty one.
std::optional<std::vector<std::string>> read_environment(Incoming& incoming) {
  std::vector<std::string> entries;
  while (std::optional<std::string> entry = incoming.until('\0')) {
    if (entry->empty()) return entries;
    entries.push_back(std::move(*entry));
  }
  return std::nullopt;
}

// "12.345" as milliseconds; none for anything else or for no time at all.
std::optional<std::chrono::milliseconds> read_limit(std::string_view text) {
  const std::size_t dot = text.find('.');
  const std::string_view whole = text.substr(0, dot);
  long long seconds = 0, millis = 0;
  const auto [end, error] = std::from_chars(whole.data(), whole.data() + whole.size(), seconds);
  if (error != std::errc() || end != whole.data() + whole.size() || seconds < 0) return {};
  if (dot != std::string_view::npos) {
    const std::string_view part = text.substr(dot + 1);
    const auto [e, err] = std::from_chars(part.data(), part.data() + part.size(), millis);
    if (err != std::errc() || e != part.data() + part.size() || part.size() != 3) return {};
  }
  const std::chrono::milliseconds limit{seconds * 1000 + millis};
  if (limit.count() <= 0) return {};
  return limit;
}

// Calls `visit` with the id of each process, in the order /proc lists them: rising ids.
template <typename Visit>
void for_each_process(Visit visit) {
  UniqueDir proc(::opendir("/proc"));
  if (!proc) return;
  while (const dirent* entry = ::readdir(proc.get())) {
    pid_t pid = 0;
    const std::string_view name = entry->d_name;
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (error == std::errc() && end == name.data() + name.size()) visit(pid);
  }
}

// The processes whose parent is this one: what the command left, reparented here, beside the
// command itself. Each stays this process's child until it is reaped here, so its id can't
// pass to another process meanwhile.
std::vector<pid_t> own_children() {
  std::vector<pid_t> children;
  const pid_t self = ::getpid();
  for_each_process([&](pid_t pid) {
    if (process_parent(pid) == self) children.push_back(pid);
  });
  return children;
}

// The leader's state, without reaping it: its exit status once it has ended.
std::optional<int> leader_ended(pid_t leader) {
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(leader), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
    if (errno != EINTR) return 255;  // not ours any more: nothing to wait for
  }
  if (info.si_pid == 0) return std::nullopt;
  return info.si_code == CLD_EXITED ? info.si_status : 128 + info.si_status;
}

// Reaps the children that have ended, the leader aside; true when none but the leader was
// there. A child reaped now counts as one that was there: what it started came here as it
// ended, perhaps after the look at who is here, and the next look finds it.
bool reap_ended_children(pid_t leader) {
  bool others = false;
  for (const pid_t child : own_children()) {
    if (child == leader) continue;
    (void)::waitpid(child, nullptr, WNOHANG);
    others = true;
  }
  return !others;
}

// Reaps every child that has ended; true when none is left at all, the kernel's own word (a
// process whose parent ends comes to this one before that parent can be reaped, so once all
// are reaped, none can be on its way here).
bool no_child_left() {
  while (true) {
    const pid_t reaped = ::waitpid(-1, nullptr, WNOHANG);
    if (reaped > 0) continue;
    if (reaped < 0 && errno == EINTR) continue;
    return reaped < 0 && errno == ECHILD;
  }
}

// Kills every process below this one, each as soon as it is seen: a child of this one, or of
// one killed before it in the same look. A process started later mostly has a higher id, and
// /proc lists them in rising order, so that a chain that starts its next process and ends is
// caught in one look, however slow the look. An id seen stays valid until the kill: a child of
// this one until it is reaped here, a child of a killed process until that one's end hands it
// over here. True when there was one.
bool kill_descendants() {
  const pid_t self = ::getpid();
  std::vector<pid_t> killed;
  for_each_process([&](pid_t pid) {
    const std::optional<pid_t> parent = process_parent(pid);
    if (parent && (*parent == self || std::ranges::find(killed, *parent) != killed.end())) {
      ::kill(pid, SIGKILL);
      killed.push_back(pid);
    }
  });
  return !killed.empty();
}

// Kills the command's group and every process below this one, again and again as what they
// started comes here in turn, and reaps them. The leader is reaped only once nothing else
// is seen, so that its id, which is the group's, is nobody else's while the group is signalled.
// Then comes the last look, with every child reaped: a process that was on its way here while
// the others were looked at (its parent just ending) is found there and ended in turn, until
// the kernel says that no child is left. True when all of it ended.
bool end_everything(pid_t leader) {
  const auto until = ProcessClock::now() + kEndGrace;
  bool leader_reaped = false;
  while (true) {
    bool busy = false;
    if (!leader_reaped) {
      ::kill(-leader, SIGKILL);
      kill_descendants();
      if (reap_ended_children(leader) && leader_ended(leader)) {
        ::waitpid(leader, nullptr, 0);
        leader_reaped = true;
      }
    }
    if (leader_reaped) {
      if (no_child_left()) return true;
      // Without a pause while something is found: what it starts is looked for at once.
      busy = kill_descendants();
    }
    if (ProcessClock::now() >= until) return false;
    if (!busy) std::this_thread::sleep_for(kEndPoll);
  }
}

// Reaps the children that have ended while the leader runs, so that what the command leaves
// does not pile up unreaped; stops at the leader, which is reaped only once all else has ended.
void reap_ended_orphans(pid_t leader) {
  while (true) {
    siginfo_t info{};
    if (::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (info.si_pid == 0 || info.si_pid == leader) return;
    ::waitpid(info.si_pid, nullptr, WNOHANG);
  }
}

// Starts bash with the command and `environment` in a process group of its own, and calls
// `before_running` with the group's id before the command can run: the child waits for a word
// on a pipe before it becomes bash, and ends without running anything should the supervisor die
// first. The errno when it can't.
template <typename BeforeRunning>
std::expected<pid_t, int> start_command(std::string_view command,
                                        std::vector<std::string>& environment,
                                        BeforeRunning before_running) {
  std::vector<std::string> argv = bash_argv(command);
  std::vector<char*> args, envp;
  for (std::string& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  int gate[2], errors[2];
  if (::pipe2(gate, O_CLOEXEC) != 0) return std::unexpected(errno);
  UniqueFd gate_read(gate[0]), gate_write(gate[1]);
  if (::pipe2(errors, O_CLOEXEC) != 0) return std::unexpected(errno);
  UniqueFd error_read(errors[0]), error_write(errors[1]);

  const pid_t pid = ::fork();
  if (pid < 0) return std::unexpected(errno);
  if (pid == 0) {
    // This process has one thread, so the child may do all of this before exec.
    gate_write.reset();
    error_read.reset();
    int error = 0;
    if (::setpgid(0, 0) != 0) error = errno;
    sigset_t no_signals;
    sigemptyset(&no_signals);
    ::sigprocmask(SIG_SETMASK, &no_signals, nullptr);
    for (int signal = 1; signal < NSIG; ++signal) ::signal(signal, SIG_DFL);
    char go = 0;
    ssize_t n = 0;
    while ((n = ::read(gate_read.get(), &go, 1)) < 0 && errno == EINTR) {
    }
    if (n != 1) ::_exit(127);
    // No descriptor but the standard three passes to the command.
    if (error == 0 && ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) error = errno;
    if (error == 0) {
      ::execve(args[0], args.data(), envp.data());
      error = errno;
    }
    [[maybe_unused]] const ssize_t w = ::write(error_write.get(), &error, sizeof error);
    ::_exit(127);
  }
  ::setpgid(pid, pid);  // here too, so that the group exists whichever of the two comes first
  gate_read.reset();
  error_write.reset();
  before_running(pid);
  const char go = 1;
  [[maybe_unused]] const ssize_t w = ::write(gate_write.get(), &go, 1);
  gate_write.reset();
  int error = 0;
  ssize_t n = 0;
  while ((n = ::read(error_read.get(), &error, sizeof error)) < 0 && errno == EINTR) {
  }
  if (n == sizeof error) {
    ::waitpid(pid, nullptr, 0);
    return std::unexpected(error);
  }
  return pid;
}

}  // namespace

int supervise_command(std::string_view command, bool elevated) {
  // Not to be traced or have its descriptors taken by a process of the same user, the command
  // among them: its report is the word on how the command ended.
  if (::prctl(PR_SET_DUMPABLE, 0) != 0) return 1;
  // The socket moves off standard input, which becomes /dev/null for the command.
  const UniqueFd control(::fcntl(0, F_DUPFD_CLOEXEC, 3));
  if (!control) return 1;
  const UniqueFd null(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  if (!null || ::dup2(null.get(), 0) != 0) return 1;
  // Without it an orphan of the command would go to the init process, out of reach; and the
  // ended children stay until they are reaped here, whatever the elevation tool had set.
  if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) return 1;
  ::signal(SIGCHLD, SIG_DFL);

  say(control.get(), "started");
  Incoming incoming(control.get());
  std::optional<std::vector<std::string>> environment = read_environment(incoming);
  if (!environment) return 1;
  // The socket is not to be trusted with what runs as root: any program of the user may have
  // taken it before this process was closed to them.
  if (elevated) {
    const std::expected<Account, int> root = root_account();
    if (!root) {
      say(control.get(), fmt::format("failed {}", root.error()));
      return 0;
    }
    environment = elevated_environment(*environment, *root);
  }
  const std::optional<std::string> line = incoming.until('\n');
  if (!line) return 1;
  const std::optional<std::chrono::milliseconds> limit = read_limit(*line);
  if (!limit) return 0;  // no time left: the command does not run

  const auto started = start_command(command, *environment, [&](pid_t group) {
    say(control.get(), fmt::format("running {}", group));
  });
  if (!started) {
    say(control.get(), fmt::format("failed {}", started.error()));
    return 0;
  }
  const pid_t leader = *started;
  const auto deadline = ProcessClock::now() + *limit;
  std::optional<int> code;
  while (!(code = leader_ended(leader))) {
    reap_ended_orphans(leader);
    if (ProcessClock::now() >= deadline) {
      say(control.get(), end_everything(leader) ? "timeout" : "timeout left");
      return 0;  // a leader that could not be ended is left to the init process
    }
    pollfd runner{control.get(), POLLIN, 0};
    if (::poll(&runner, 1, static_cast<int>(kPollEvery.count())) > 0) {
      char c = 0;
      if (::recv(control.get(), &c, 1, MSG_DONTWAIT) == 0) {  // the runner went away
        end_everything(leader);
        return 1;
      }
    }
  }
  // The command is over: what it left gets a grace to end, then whatever is left is ended.
  const auto grace_until = ProcessClock::now() + kExitGrace;
  while (!reap_ended_children(leader) && ProcessClock::now() < grace_until)
    std::this_thread::sleep_for(kPollEvery);
  const bool all_ended = end_everything(leader);
  ::waitpid(leader, nullptr, WNOHANG);  // when something else could not be ended
  say(control.get(), fmt::format("exit {}{}", *code, all_ended ? "" : " left"));
  return 0;
}

bool run_as_supervisor(int argc, char** argv, int& status) {
  if (argc != 3 || (argv[1] != kSuperviseFlag && argv[1] != kSuperviseElevatedFlag)) return false;
  status = supervise_command(argv[2], argv[1] == kSuperviseElevatedFlag);
  return true;
}

}  // namespace kelvo::computer::tools
