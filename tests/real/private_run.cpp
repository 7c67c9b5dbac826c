// kelvo_private_run COMMAND...: runs one real-component script (CTest runs each through this)
// with a temporary folder of its own (TMPDIR, removed at the end) and ends every process the
// script started, however it ends: on its own, on SIGINT, SIGTERM or SIGHUP, or when whoever
// started this program kills it outright. CTest's time-out kills this process and every process
// below it at once with SIGKILL, which would leave the folder and the servers' sockets and lock
// files behind; so the script runs below a keeper that is not below this process: it learns of
// its end through a pipe, and then ends the script's processes itself. Daemons that leave their
// parent (dbus-daemon, gnome-keyring-daemon, web processes) stay the keeper's: it is a child
// subreaper, so every orphan among them becomes its child. At the end each process left gets
// SIGTERM (so that X servers and compositors remove their sockets and lock files), then, if it
// is still there after a grace period, SIGKILL. Exits with the script's status, 128 + the
// signal when it was stopped by one; 1 when the folder could not be removed.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>

namespace {

// How long the processes left get to end after SIGTERM before they are killed.
constexpr auto kGrace = std::chrono::seconds(10);

sigset_t handled_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGCHLD}) sigaddset(&set, s);
  return set;
}

int exit_code(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 1;
}

// The parent of every process on the machine, from /proc.
std::map<pid_t, pid_t> parents() {
  std::map<pid_t, pid_t> out;
  DIR* proc = opendir("/proc");
  if (!proc) return out;
  while (dirent* entry = readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (pid <= 0 || *end != '\0') continue;
    std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
    std::string text;
    if (!std::getline(stat, text)) continue;
    // "PID (COMM) STATE PPID ...": COMM may hold spaces and parentheses, the last ')' ends it.
    const auto close = text.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    long ppid = 0;
    if (std::sscanf(text.c_str() + close + 1, " %c %ld", &state, &ppid) == 2)
      out[static_cast<pid_t>(pid)] = static_cast<pid_t>(ppid);
  }
  closedir(proc);
  return out;
}

// Every living process below `root`.
std::set<pid_t> descendants(pid_t root) {
  const auto parent = parents();
  std::set<pid_t> out;
  for (const auto& [pid, ppid] : parent) {
    std::set<pid_t> seen;
    for (pid_t up = ppid; up > 1 && seen.insert(up).second;) {
      if (up == root) {
        out.insert(pid);
        break;
      }
      const auto next = parent.find(up);
      if (next == parent.end()) break;
      up = next->second;
    }
  }
  return out;
}

std::string command_name(pid_t pid) {
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

// Reaps every child that has ended; sets `status` when one of them is `script`.
void reap(pid_t script, int& status, bool& script_ended) {
  for (;;) {
    int s = 0;
    const pid_t pid = waitpid(-1, &s, WNOHANG);
    if (pid <= 0) return;
    if (pid == script) {
      status = s;
      script_ended = true;
    }
  }
}

// Ends every process below this one: SIGTERM, then SIGKILL after the grace period; returns once
// none is left and every child is reaped.
void end_descendants(pid_t script, int& status, bool& script_ended, bool quiet) {
  const pid_t self = getpid();
  std::set<pid_t> told;
  const auto began = std::chrono::steady_clock::now();
  for (;;) {
    reap(script, status, script_ended);
    const auto left = descendants(self);
    if (left.empty()) return;
    const bool late = std::chrono::steady_clock::now() - began > kGrace;
    for (pid_t pid : left) {
      if (late) {
        std::fprintf(stderr,
                     "kelvo_private_run: killing %d (%s), still running %lld s after SIGTERM\n",
                     pid, command_name(pid).c_str(),
                     static_cast<long long>(
                         std::chrono::duration_cast<std::chrono::seconds>(kGrace).count()));
        kill(pid, SIGKILL);
      } else if (told.insert(pid).second) {
        if (!quiet && pid != script)
          std::fprintf(stderr, "kelvo_private_run: ending %d (%s), left running by the script\n",
                       pid, command_name(pid).c_str());
        kill(pid, SIGTERM);
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// The keeper: a subreaper that runs the script and, when it ends, a signal comes or the front
// process ends (`front_gone` gives the front's signal, or end of file when it was killed), every
// process left; then removes the folder and writes the exit code to `status_out`. Returns the
// exit code.
int keep(const std::filesystem::path& folder, char** command, int front_gone, int status_out) {
  if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) {
    std::perror("kelvo_private_run: PR_SET_CHILD_SUBREAPER");
    return 1;
  }
  setenv("TMPDIR", folder.c_str(), 1);
  const sigset_t signals = handled_signals();
  sigprocmask(SIG_BLOCK, &signals, nullptr);
  const int signal_fd = signalfd(-1, &signals, SFD_CLOEXEC);
  const pid_t script = fork();
  if (script < 0 || signal_fd < 0) {
    std::perror("kelvo_private_run: fork");
    return 1;
  }
  if (script == 0) {
    sigprocmask(SIG_UNBLOCK, &signals, nullptr);
    execvp(command[0], command);
    std::fprintf(stderr, "kelvo_private_run: %s: %s\n", command[0], std::strerror(errno));
    _exit(127);
  }
  // Whoever reads this process's output may have gone: writing to it must not end the clean-up.
  signal(SIGPIPE, SIG_IGN);
  int status = 0;
  bool script_ended = false;
  int stopped_by = 0;
  while (!script_ended && !stopped_by) {
    pollfd fds[] = {{signal_fd, POLLIN, 0}, {front_gone, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;
    if (fds[0].revents & POLLIN) {
      signalfd_siginfo info{};
      if (read(signal_fd, &info, sizeof info) != sizeof info) continue;
      if (info.ssi_signo == SIGCHLD) {
        reap(script, status, script_ended);
        continue;
      }
      stopped_by = static_cast<int>(info.ssi_signo);
      std::fprintf(stderr,
                   "kelvo_private_run: %s: ending the script and every process it started\n",
                   strsignal(stopped_by));
    } else if (fds[1].revents) {
      // The signal the front was stopped by, or nothing when it was killed.
      unsigned char signal_number = 0;
      stopped_by = read(front_gone, &signal_number, 1) == 1 ? signal_number : SIGKILL;
      std::fprintf(stderr,
                   "kelvo_private_run: %s: ending the script and every process it started\n",
                   strsignal(stopped_by));
    }
  }
  end_descendants(script, status, script_ended, stopped_by != 0);
  int code = stopped_by ? 128 + stopped_by : exit_code(status);
  // What a shell says of a command it could not find.
  if (code == 127)
    std::fprintf(stderr,
                 "kelvo_private_run: the script ended with 127, a command not found: "
                 "scripts/setup --tests installs what the tests need\n");
  std::error_code error;
  std::filesystem::remove_all(folder, error);
  if (error) {
    std::fprintf(stderr, "kelvo_private_run: could not remove %s: %s\n", folder.c_str(),
                 error.message().c_str());
    if (code == 0) code = 1;
  }
  (void)!write(status_out, &code, sizeof code);
  return code;
}

// The front's end of the pipe the keeper watches; its signal handler writes the signal there.
int g_front_alive = -1;

void stop_keeper(int signal_number) {
  if (g_front_alive < 0) return;
  const auto byte = static_cast<unsigned char>(signal_number);
  (void)!write(g_front_alive, &byte, 1);
  close(g_front_alive);
  g_front_alive = -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: kelvo_private_run COMMAND [ARGUMENT...]\n");
    return 2;
  }
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/kelvo-real-XXXXXX";
  if (!mkdtemp(pattern.data())) {
    std::fprintf(stderr, "kelvo_private_run: mkdtemp %s: %s\n", pattern.c_str(),
                 std::strerror(errno));
    return 1;
  }
  // alive: open while this process runs; status: the keeper's exit code. Neither reaches the
  // script.
  int alive[2], status[2];
  if (pipe2(alive, O_CLOEXEC) != 0 || pipe2(status, O_CLOEXEC) != 0) {
    std::perror("kelvo_private_run: pipe");
    return 1;
  }
  // The keeper is a grandchild whose parent ends at once: it is then no longer below this
  // process, and a kill of this process's tree does not reach it.
  const pid_t middle = fork();
  if (middle < 0) {
    std::perror("kelvo_private_run: fork");
    return 1;
  }
  if (middle == 0) {
    close(alive[1]);
    close(status[0]);
    const pid_t keeper = fork();
    if (keeper == 0) _exit(keep(pattern, argv + 1, alive[0], status[1]));
    _exit(keeper < 0 ? 1 : 0);
  }
  close(alive[0]);
  close(status[1]);
  int middle_status = 0;
  while (waitpid(middle, &middle_status, 0) < 0 && errno == EINTR) {
  }
  if (exit_code(middle_status) != 0) {
    std::fprintf(stderr, "kelvo_private_run: could not start the keeper\n");
    return 1;
  }
  // INT, TERM and HUP stop the keeper as this process's end does; this process still waits for
  // its exit code.
  g_front_alive = alive[1];
  struct sigaction stop {};
  stop.sa_handler = stop_keeper;
  for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaction(s, &stop, nullptr);
  int code = 0;
  std::size_t got = 0;
  while (got < sizeof code) {
    const ssize_t n = read(status[0], reinterpret_cast<char*>(&code) + got, sizeof code - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return 1;
    got += static_cast<std::size_t>(n);
  }
  return code;
}
