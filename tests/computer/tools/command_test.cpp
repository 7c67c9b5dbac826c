#include "computer/tools/command.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string_view>
#include <thread>

#include <fmt/format.h>

#include "computer/tools/command_cgroup.h"
#include "computer/tools/elevated_environment.h"
#include "support/temp_dir.h"

namespace kelvo::computer::tools {
namespace {

// A limit that a command, started through the program's own binary as its supervisor, reaches
// its first output within on a loaded machine too; for the cases that check that output.
constexpr int kRoomy = 5;

using nlohmann::json;

TaskOutcome run(const std::string& command, int timeout_s = 30) {
  return run_command(CommandArgs{command, false, timeout_s});
}

// Gone, or a zombie waiting for its new parent to reap it.
bool process_gone(long pid) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::ifstream stat(fmt::format("/proc/{}/stat", pid));
    std::string line;
    if (!std::getline(stat, line)) return true;
    const auto close = line.rfind(')');
    if (close != std::string::npos && line.size() > close + 2 && line[close + 2] == 'Z')
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// The runner with or without a cgroup for its runs (without, as where the program may make
// none) while it lives; with one again after.
class CgroupsUsed {
 public:
  explicit CgroupsUsed(bool use) { use_command_cgroups(use); }
  ~CgroupsUsed() { use_command_cgroups(true); }
  CgroupsUsed(const CgroupsUsed&) = delete;
  CgroupsUsed& operator=(const CgroupsUsed&) = delete;
};

// Asked before a `CgroupsUsed(false)`, under which the answer is always no.
bool cgroups_here() { return CommandCgroup::make().has_value(); }

// Kills what a test's command left running, by the pid it printed (none when not a number).
void kill_left(const std::string& pid) {
  if (const long left = std::atol(pid.c_str()); left > 0) ::kill(static_cast<pid_t>(left), SIGKILL);
}

// A FIFO that every process of a command holds open for writing (the command's `hold()` opens
// it, and all it starts inherits it): it reads as hung up once none of them is left.
class Holders {
 public:
  explicit Holders(const std::filesystem::path& dir) : path_(dir / "held") {
    std::filesystem::permissions(dir, std::filesystem::perms(0755));
    EXPECT_EQ(::mkfifo(path_.c_str(), 0600), 0);
    EXPECT_EQ(::chmod(path_.c_str(), 0666), 0);
    fd_ = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    EXPECT_GE(fd_, 0);
  }
  ~Holders() { ::close(fd_); }
  Holders(const Holders&) = delete;
  Holders& operator=(const Holders&) = delete;

  std::string hold() const { return fmt::format("exec 3>{}; ", path_.string()); }
  // Asked once the run reported: by then nothing of the command may be left.
  bool none_left() const {
    pollfd held{fd_, POLLIN, 0};
    return ::poll(&held, 1, 0) == 1 && (held.revents & POLLHUP);
  }

 private:
  std::filesystem::path path_;
  int fd_ = -1;
};

TEST(CommandArgs, ReadingRules) {
  const std::vector<std::pair<json, int>> limits = {
      {0, 1},     {301, 300},
      {300, 300}, {-5, 60},
      {2.5, 60},  {30.0, 60},
      {"30", 60}, {nullptr, 60},
      {7, 7},     {std::numeric_limits<std::uint64_t>::max(), 300}};
  for (const auto& [value, expected] : limits) {
    EXPECT_EQ(read_command_args(json{{"command", "x"}, {"timeout_s", value}}).timeout_s, expected)
        << value.dump();
  }
  EXPECT_EQ(read_command_args(json{{"command", "x"}}).timeout_s, 60);
  EXPECT_TRUE(read_command_args(json{{"command", "x"}, {"admin", true}}).admin);
  for (const json& admin : {json("true"), json(1), json(false)}) {
    EXPECT_FALSE(read_command_args(json{{"command", "x"}, {"admin", admin}}).admin) << admin.dump();
  }
  EXPECT_EQ(read_command_args(json{{"command", " \n ls -l \t"}}).command, "ls -l");
  for (const json& args :
       {json(nullptr), json::array({"ls"}), json{{"command", 5}}, json{{"command", " \n\u3000"}}}) {
    EXPECT_EQ(run_command(read_command_args(args)).error, "No command was given.") << args.dump();
  }
}

TEST(CommandRunner, ExitCodesAndOutput) {
  const TaskOutcome ok = run("printf 'a\\n\\n\\n'");
  EXPECT_TRUE(ok.ok);
  EXPECT_EQ(ok.output, "a");
  EXPECT_EQ(ok.exit_code, 0);
  EXPECT_FALSE(ok.data);

  const TaskOutcome both = run("printf '  a'; printf 'b\\n' >&2");
  EXPECT_EQ(both.output, "  a\n[stderr]\nb");

  struct Case {
    std::string command;
    int code;
  };
  for (const Case& c : {Case{"echo out; exit 3", 3}, Case{"exit 255", 255},
                        Case{"kill -TERM $$", 143}, Case{"kill -KILL $$", 137}}) {
    SCOPED_TRACE(c.command);
    const TaskOutcome failed = run(c.command);
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.exit_code, c.code);
    EXPECT_EQ(failed.error, fmt::format("The command exited with code {}.", c.code));
  }
  EXPECT_EQ(run("echo out; exit 3").output, "out");
  EXPECT_EQ(run("printf 'a\\377b'").output,
            "a\xEF\xBF\xBD"
            "b");
}

TEST(CommandRunner, StdinIsEmptyAndNoDescriptorIsInherited) {
  const int inheritable = ::open("/dev/null", O_RDONLY);  // no O_CLOEXEC
  ASSERT_GE(inheritable, 3);
  const TaskOutcome outcome = run("cat; ls /proc/self/fd | tr '\\n' ' '");
  ::close(inheritable);
  EXPECT_TRUE(outcome.ok);
  EXPECT_EQ(outcome.output, "0 1 2 3");  // 3 is ls's own listing of the folder
  const TaskOutcome group = run("[ \"$(ps -o pgid= -p $$ | tr -d ' ')\" = \"$$\" ] && echo own");
  EXPECT_EQ(group.output, "own");
}

TEST(CommandRunner, TheTimeLimitStopsTheWholeProcessTree) {
  const TaskOutcome quiet = run("sleep 200", 1);
  EXPECT_FALSE(quiet.ok);
  EXPECT_EQ(quiet.error, "Timed out after 1s.");
  EXPECT_FALSE(quiet.exit_code);
  EXPECT_EQ(quiet.output, "[Timed out after 1s; the command was stopped.]");

  const TaskOutcome tree = run("sleep 200 & echo $!; sleep 200 & wait", kRoomy);
  EXPECT_EQ(tree.error, fmt::format("Timed out after {}s.", kRoomy));
  const std::string pid = tree.output.substr(0, tree.output.find('\n'));
  EXPECT_EQ(tree.output,
            fmt::format("{}\n[Timed out after {}s; the command was stopped.]", pid, kRoomy));
  EXPECT_TRUE(process_gone(std::stol(pid)));
}

// The two ways a command runs: as this user, and through a stand-in for the elevation tool
// that runs the program it is given as it stands.
struct Path {
  const char* name;
  std::function<TaskOutcome(const std::string&, int)> run;
};
const Path kBothPaths[] = {
    {"normal", [](const std::string& command, int limit) { return run(command, limit); }},
    {"elevated",
     [](const std::string& command, int limit) {
       return run_elevated(command, limit, {"/bin/sh", "-c", "exec \"$@\"", "elevator"});
     }},
};

TEST(CommandRunner, OnceTheShellExitsItsCodeCountsAndTheRestOfItsGroupIsEnded) {
  struct Case {
    std::string command;
    std::optional<std::int32_t> code;
    std::string after_pid;
  };
  const std::vector<Case> cases = {
      {"sleep 45 & echo $!; echo started", 0, "started"},
      {"(sleep 45 & echo $!); echo started; exit 3", 3, "started"},
      {"sleep 45 >/dev/null 2>&1 & echo $!", 0, ""},
      // What left the group, in a session of its own, directly or from a subshell that ended.
      {"setsid sleep 45 & echo $!", 0, ""},
      {"(setsid sleep 45 >/dev/null 2>&1 & echo $!); echo started", 0, "started"},
  };
  for (const Path& path : kBothPaths) {
    for (const Case& c : cases) {
      SCOPED_TRACE(fmt::format("{}: {}", path.name, c.command));
      const TaskOutcome outcome = path.run(c.command, 40);
      EXPECT_EQ(outcome.exit_code, c.code);
      EXPECT_EQ(outcome.ok, c.code == 0);
      if (c.code != 0) {
        EXPECT_EQ(outcome.error, fmt::format("The command exited with code {}.", *c.code));
      }
      const std::string pid = outcome.output.substr(0, outcome.output.find('\n'));
      EXPECT_EQ(outcome.output, c.after_pid.empty() ? pid : pid + "\n" + c.after_pid);
      EXPECT_TRUE(process_gone(std::stol(pid)));
    }
  }
}

TEST(CommandRunner, TheTimeLimitEndsWhatLeftTheProcessGroup) {
  for (const Path& path : kBothPaths) {
    for (const std::string command : {"setsid sleep 55 & echo $!; sleep 30",
                                      "(setsid sleep 55 >/dev/null 2>&1 & echo $!); sleep 30"}) {
      SCOPED_TRACE(fmt::format("{}: {}", path.name, command));
      const TaskOutcome outcome = path.run(command, kRoomy);
      EXPECT_EQ(outcome.error, fmt::format("Timed out after {}s.", kRoomy));
      EXPECT_FALSE(outcome.exit_code);
      const std::string pid = outcome.output.substr(0, outcome.output.find('\n'));
      EXPECT_EQ(outcome.output,
                fmt::format("{}\n[Timed out after {}s; the command was stopped.]", pid, kRoomy));
      EXPECT_TRUE(process_gone(std::stol(pid)));
    }
  }
}

// With the address space capped at its size plus half a thread stack, no reader thread can be
// made; the exit code tells whether the run said so and left no child process.
[[noreturn]] void run_without_room_for_a_reader() {
  pthread_attr_t defaults;
  std::size_t stack = 0;
  if (::pthread_getattr_default_np(&defaults) != 0 ||
      ::pthread_attr_getstacksize(&defaults, &stack) != 0)
    std::_Exit(2);
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0;
  statm >> pages;
  const rlim_t size = pages * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + stack / 2;
  const rlimit cap{size, size};
  if (::setrlimit(RLIMIT_AS, &cap) != 0) std::_Exit(2);
  const TaskOutcome outcome = run("sleep 30", 10);
  const bool said = outcome.error == "Couldn't start the command: " + os_error_text(EAGAIN);
  const bool no_child = ::waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD;
  std::fprintf(stderr, "error: %s; child: %s\n", outcome.error.c_str(), no_child ? "none" : "left");
  std::_Exit(said && no_child ? 0 : 1);
}

TEST(CommandRunner, AReaderThatCannotStartLeavesNoProcessBehind) {
  // The death-test child re-runs this program afresh, so it holds no cached thread stacks.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(run_without_room_for_a_reader(), ::testing::ExitedWithCode(0), "child: none");
}

// A stand-in for the elevation tool that starts the supervisor as nobody.
const std::vector<std::string> kAsNobody = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                            "--clear-groups", "--"};

std::vector<std::string> elevator(const std::string& script) {
  return {"/bin/sh", "-c", script, "elevator"};
}

TEST(CommandRunner, TheElevationToolsRefusalIsToldFromTheCommandsExitCode) {
  struct Case {
    std::string tool, command, error, output;
    std::optional<std::int32_t> code;
  };
  const std::string granted = "exec \"$@\"";
  const kelvo::testing::TempDir dir;
  const std::filesystem::path ran = dir / "ran";
  const std::vector<Case> cases = {
      // What the elevation tool says when it refuses is its reason, in our sentence.
      {"echo 'Error executing command as another user: Not authorized  ' >&2; exit 127", "id",
       "Administrator access was declined or failed: Error executing command as another user: "
       "Not authorized",
       "", std::nullopt},
      {"exit 126", "id",
       "Administrator access was declined, or the elevated command couldn't start.", "",
       std::nullopt},
      {"echo 'pkexec must be setuid root'; exit 1", "id",
       "Administrator access was declined or failed: pkexec must be setuid root", "", std::nullopt},
      // Once the wrapper runs, every exit code is the command's own, its output kept.
      {granted, "echo out; exit 127", "The command exited with code 127.", "out", 127},
      {granted, "echo out; exit 126", "The command exited with code 126.", "out", 126},
      {granted, "no-such-program-here", "The command exited with code 127.",
       "/bin/bash: line 1: no-such-program-here: command not found", 127},
      {granted, "echo \"$0 ran\"; echo e >&2; exit 4", "The command exited with code 4.",
       "/bin/bash ran\n[stderr]\ne", 4},
      {granted, "read -r line; echo \"[$line]\"", "", "[]", 0},
      {granted, "kill -KILL $$", "The command exited with code 137.", "", 137},
      // A supervisor killed once the command runs, before it could tell how the command
      // ended: the command is ended from the runner's side.
      {fmt::format("exec 5<&0; \"$@\" <&5 & until [ -e {0} ]; do sleep 0.05; done; "
                   "kill -KILL $!",
                   ran.string()),
       fmt::format("touch {}; sleep 30", ran.string()), "The command runner ended unexpectedly.",
       fmt::format("[The command runner ended unexpectedly; the command {}.]",
                   cgroups_here() ? "was stopped" : "could not be stopped"),
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool + " / " + c.command);
    const TaskOutcome outcome = run_elevated(c.command, 20, elevator(c.tool));
    EXPECT_EQ(outcome.error, c.error);
    EXPECT_EQ(outcome.output, c.output);
    EXPECT_EQ(outcome.exit_code, c.code);
    EXPECT_EQ(outcome.ok, c.error.empty());
  }
  EXPECT_EQ(run_elevated("id", 10, {"/nonexistent/pkexec"}).error,
            "Couldn't start the command: " + os_error_text(ENOENT));
}

// What can't be ended is said to be so: the supervisor runs as another user here (a stand-in for
// the elevation tool drops to nobody), and the command starts a process as root through a
// set-user-id copy of setpriv, which the supervisor has no right to signal. The run's cgroup,
// where there is one, ends it all the same.
TEST(CommandRunner, TheTimeLimitSaysWhatCouldNotBeEnded) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root for the set-user-id program";
  const kelvo::testing::TempDir dir;
  std::filesystem::permissions(dir.path(), std::filesystem::perms(0755));
  const std::filesystem::path setpriv = dir / "setpriv";
  std::filesystem::copy_file("/usr/bin/setpriv", setpriv);
  ASSERT_EQ(::chmod(setpriv.c_str(), 04755), 0);
  for (const bool cgroup : {false, true}) {
    if (cgroup && !cgroups_here()) continue;
    SCOPED_TRACE(cgroup ? "cgroup" : "no cgroup");
    const CgroupsUsed used(cgroup);
    // The command waits until its child runs as root: one still switching could be stopped.
    const std::filesystem::path rooted = dir / "rooted";
    std::filesystem::remove(rooted);
    const TaskOutcome outcome = run_elevated(
        fmt::format("{0} --reuid=0 --regid=0 --clear-groups sh -c 'touch {1}; exec sleep 30' "
                    ">/dev/null 2>&1 & echo $!; until [ -e {1} ]; do sleep 0.05; done; sleep 30",
                    setpriv.string(), rooted.string()),
        kRoomy, kAsNobody);
    EXPECT_EQ(outcome.error, fmt::format("Timed out after {}s.", kRoomy));
    const std::string pid = outcome.output.substr(0, outcome.output.find('\n'));
    EXPECT_EQ(outcome.output, fmt::format("{}\n[Timed out after {}s; the command {}.]", pid, kRoomy,
                                          cgroup ? "was stopped" : "could not be stopped"));
    if (cgroup) {
      EXPECT_TRUE(process_gone(std::stol(pid)));
    }
    kill_left(pid);
  }
}

// The root side's own system calls, traced by a stand-in elevation tool: no signal may go to a
// process id (or the group of one) that it has already reaped, since the system may have given
// that id to another process meanwhile.
TEST(CommandRunner, TheElevatedSideNeverSignalsAnIdItReaped) {
  if (std::system("strace -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "no strace here";
  const kelvo::testing::TempDir dir;
  const std::string trace = (dir / "trace").string();
  const std::vector<std::string> traced = {
      "/usr/bin/strace",         "-qq", "-o",          trace, "-e",
      "trace=kill,wait4,waitid", "-e",  "signal=none", "--"};
  struct Case {
    std::string command;
    int limit;
  };
  for (const Case& c : {Case{"true", 20}, Case{"sleep 45 & echo started", 20}, Case{"sleep 30", 3},
                        Case{"sleep 45 & sleep 30", 3}}) {
    SCOPED_TRACE(c.command);
    std::filesystem::remove(trace);
    run_elevated(c.command, c.limit, traced);
    std::ifstream lines(trace);
    std::set<long> reaped;
    int kills = 0;
    for (std::string line; std::getline(lines, line);) {
      const auto result = line.rfind("= ");
      const long returned = result == std::string::npos ? -1 : std::atol(line.c_str() + result + 2);
      if (line.starts_with("wait4(") && returned > 0) reaped.insert(returned);
      if (line.starts_with("waitid(") && returned == 0 &&
          line.find("WNOWAIT") == std::string::npos) {
        const auto at = line.find("si_pid=");
        if (at != std::string::npos) reaped.insert(std::atol(line.c_str() + at + 7));
      }
      if (line.starts_with("kill(")) {
        ++kills;
        const long target = std::labs(std::atol(line.c_str() + 5));
        EXPECT_FALSE(reaped.contains(target)) << "signalled after it was reaped: " << line;
      }
    }
    EXPECT_GT(kills, 0) << "nothing traced";
  }
}

TEST(CommandRunner, TheElevatedSideKeepsTheTimeLimit) {
  // The elevated wrapper runs in a session of its own, out of reach of the runner's signals,
  // as a root process is: it must end the command itself.
  const TaskOutcome tree =
      run_elevated("sleep 200 & echo $!; sleep 200", 1, {"/usr/bin/setsid", "--wait"});
  EXPECT_EQ(tree.error, "Timed out after 1s.");
  EXPECT_FALSE(tree.exit_code);
  const std::string pid = tree.output.substr(0, tree.output.find('\n'));
  EXPECT_EQ(tree.output, pid + "\n[Timed out after 1s; the command was stopped.]");
  EXPECT_TRUE(process_gone(std::stol(pid)));

  // An administrator prompt still open at the limit is closed; nothing ran.
  const TaskOutcome prompt = run_elevated("id", 1, elevator("sleep 100"));
  EXPECT_EQ(prompt.error, "Timed out after 1s.");
  EXPECT_EQ(prompt.output, "[Timed out after 1s waiting for administrator access.]");
  EXPECT_FALSE(prompt.exit_code);

  // An elevation tool that hangs on after the supervisor said how the command ended is given
  // up on past the limit; only the supervisor's own exit, which the tool did not pass on,
  // would have vouched for its word.
  const TaskOutcome hung =
      run_elevated("echo done", kRoomy,
                   {"/usr/bin/setsid", "--wait", "/bin/sh", "-c", "\"$@\"; sleep 10", "elevator"});
  EXPECT_EQ(hung.error, fmt::format("Timed out after {}s.", kRoomy));
  // Without a cgroup, what the command left is out of sight then; with one, its end is known.
  EXPECT_EQ(hung.output, fmt::format("done\n[Timed out after {}s; the command {}.]", kRoomy,
                                     cgroups_here() ? "was stopped" : "could not be stopped"));
  EXPECT_FALSE(hung.exit_code);
}

// NUL-ended entries, without those that bash sets itself.
std::multiset<std::string> environment_entries(const std::string& text) {
  std::multiset<std::string> entries;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = std::min(text.find('\0', at), text.size());
    const std::string entry = text.substr(at, end - at);
    if (!entry.empty() && !entry.starts_with("PWD=") && !entry.starts_with("SHLVL=") &&
        !entry.starts_with("_="))
      entries.insert(entry);
    at = end + 1;
  }
  return entries;
}

// The environment this test program was started with, as the kernel keeps it.
std::multiset<std::string> started_environment() {
  std::ifstream file("/proc/self/environ", std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return environment_entries(text.str());
}

// A variable set in this program's own environment for the time of a test, as the program sets
// some for the web engine's processes.
class AddedVariable {
 public:
  AddedVariable(const char* name, const char* value) : name_(name) {
    ::setenv(name, value, /*overwrite=*/1);
  }
  ~AddedVariable() { ::unsetenv(name_); }
  AddedVariable(const AddedVariable&) = delete;
  AddedVariable& operator=(const AddedVariable&) = delete;

 private:
  const char* name_;
};

TEST(CommandRunner, TheEnvironmentIsTheProgramsOwnAndAsRootOnlyWhatIsSafeThere) {
  const std::multiset<std::string> started = started_environment();
  ASSERT_NE(std::getenv("HOME"), nullptr);
  ASSERT_NE(std::getenv("PATH"), nullptr);
  ASSERT_EQ(std::getenv("LP_NUM_THREADS"), nullptr);
  ASSERT_EQ(std::getenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING"), nullptr);
  const AddedVariable threads("LP_NUM_THREADS", "2");
  const AddedVariable painting("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1");
  // As pkexec does, the stand-in for the elevation tool starts the supervisor with an
  // environment of its own.
  const std::vector<std::string> clearing = {"/usr/bin/env", "-i",
                                             "PATH=/usr/sbin:/usr/bin:/sbin:/bin", "HOME=/root"};
  const std::pair<const char*, TaskOutcome> runs[] = {
      {"normal", run("env -0")},
      {"elevated", run_elevated("env -0", 30, clearing)},
  };
  // As root, only what is safe there, and root's own.
  const auto root = root_account();
  ASSERT_TRUE(root);
  const std::vector<std::string> kept =
      elevated_environment(std::vector<std::string>(started.begin(), started.end()), *root);
  const std::multiset<std::string> elevated(kept.begin(), kept.end());
  ASSERT_NE(elevated, started);
  for (const auto& [path, outcome] : runs) {
    SCOPED_TRACE(path);
    EXPECT_TRUE(outcome.ok) << outcome.error;
    EXPECT_EQ(environment_entries(outcome.output),
              std::string_view(path) == "elevated" ? elevated : started);
  }
}

// The supervisor and its command of one user: as root here, both run as nobody through a
// stand-in for the elevation tool; as any other user, on the normal path.
TaskOutcome run_as_one_user(const std::string& command, int limit) {
  if (::geteuid() == 0) return run_elevated(command, limit, kAsNobody);
  return run(command, limit);
}

TEST(CommandRunner, ACommandThatEndsItsSupervisorIsNotReportedDone) {
  // Takes the supervisor's report socket (its descriptor 3), says that the command exited with
  // 0 and kills the supervisor.
  const std::string forged = R"(/usr/bin/python3 -c '
import ctypes, os, sys
libc = ctypes.CDLL(None, use_errno=True)
supervisor = int(sys.argv[1])
pidfd = libc.syscall(434, supervisor, 0)
report = libc.syscall(438, pidfd, 3, 0) if pidfd >= 0 else -1
if report >= 0:
    os.write(report, b"exit 0\n")
os.kill(supervisor, 9)
' $PPID)";
  for (const std::string& ending : {forged, std::string("kill -KILL $PPID")}) {
    SCOPED_TRACE(ending);
    const TaskOutcome outcome = run_as_one_user("echo $$; " + ending + "; sleep 30", 20);
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.error, "The command runner ended unexpectedly.");
    EXPECT_FALSE(outcome.exit_code);
    const std::string pid = outcome.output.substr(0, outcome.output.find('\n'));
    EXPECT_EQ(outcome.output,
              fmt::format("{}\n[The command runner ended unexpectedly; the command {}.]", pid,
                          cgroups_here() ? "was stopped" : "could not be stopped"));
    EXPECT_TRUE(process_gone(std::stol(pid)));
  }
}

TEST(CommandRunner, AKilledSupervisorLeavesNothingOfTheCommandRunning) {
  struct Case {
    bool cgroup;
    std::string started, end;
  };
  const std::vector<Case> cases = {
      {true, "setsid sleep 300 & echo $!", "the command was stopped"},
      {true, "(setsid sleep 300 & echo $!)", "the command was stopped"},
      {true, "sleep 300 & echo $!", "the command was stopped"},
      // Without a cgroup, what left the command's group is out of sight once the supervisor
      // is gone: it is not said to be stopped.
      {false, "setsid sleep 300 & echo $!", "the command could not be stopped"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{}: {}", c.cgroup ? "cgroup" : "no cgroup", c.started));
    if (c.cgroup && !cgroups_here()) continue;
    const CgroupsUsed used(c.cgroup);
    const kelvo::testing::TempDir dir;
    const Holders holders(dir.path());
    const TaskOutcome outcome =
        run_as_one_user(holders.hold() + c.started + "; kill -KILL $PPID; sleep 30", 20);
    EXPECT_EQ(outcome.error, "The command runner ended unexpectedly.");
    const std::string pid = outcome.output.substr(0, outcome.output.find('\n'));
    EXPECT_EQ(outcome.output,
              fmt::format("{}\n[The command runner ended unexpectedly; {}.]", pid, c.end));
    if (c.cgroup) {
      EXPECT_TRUE(holders.none_left());
      EXPECT_TRUE(process_gone(std::stol(pid)));
    } else {
      kill_left(pid);
    }
  }
}

TEST(CommandRunner, AStoppedSupervisorIsGivenUpOnAndTheCommandEndedWithIt) {
  struct Case {
    bool cgroup;
    std::string started, end;
  };
  const std::vector<Case> cases = {
      {true, "setsid sleep 300 & echo $!", "the command was stopped"},
      {true, "sleep 300 & echo $!", "the command was stopped"},
      // Without a cgroup the command's group is ended; what may have left it is out of sight.
      {false, "sleep 300 & echo $!", "the command could not be stopped"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{}: {}", c.cgroup ? "cgroup" : "no cgroup", c.started));
    if (c.cgroup && !cgroups_here()) continue;
    const CgroupsUsed used(c.cgroup);
    const kelvo::testing::TempDir dir;
    const Holders holders(dir.path());
    const TaskOutcome outcome =
        run_as_one_user(holders.hold() + c.started + "; kill -STOP $PPID; sleep 60", 1);
    EXPECT_EQ(outcome.error, "Timed out after 1s.");
    const std::string pid = outcome.output.substr(0, outcome.output.find('\n'));
    EXPECT_EQ(outcome.output, fmt::format("{}\n[Timed out after 1s; {}.]", pid, c.end));
    EXPECT_TRUE(holders.none_left());
  }
}

// Each process of the chain starts the next in a session of its own and ends, so that one is
// always on its way to the supervisor as the command is over.
TEST(CommandRunner, ACommandIsOverOnlyOnceNothingItStartedIsOnItsWayOut) {
  const kelvo::testing::TempDir dir;
  kelvo::testing::write_file(dir / "chain.sh",
                             "[ \"$1\" -lt 5000 ] && setsid sh \"$0\" $(($1 + 1)) &\n");
  for (const bool cgroup : {false, true}) {
    if (cgroup && !cgroups_here()) continue;
    const CgroupsUsed used(cgroup);
    for (const Path& path : kBothPaths) {
      for (int run = 0; run < 6; ++run) {
        SCOPED_TRACE(
            fmt::format("{}, {}: run {}", cgroup ? "cgroup" : "no cgroup", path.name, run));
        const kelvo::testing::TempDir held;
        const Holders holders(held.path());
        const TaskOutcome outcome =
            path.run(holders.hold() + fmt::format("sh {} 0", (dir / "chain.sh").string()), 30);
        EXPECT_EQ(outcome.exit_code, 0);
        if (cgroup) {
          // The kernel ends all of the cgroup at once.
          EXPECT_TRUE(outcome.ok) << outcome.error;
          EXPECT_TRUE(holders.none_left());
        } else if (outcome.ok) {
          // The supervisor alone may not catch up with the chain on a loaded machine; then it
          // says so, and never that the command was over while a process of it runs.
          EXPECT_TRUE(holders.none_left());
        } else {
          EXPECT_EQ(outcome.error,
                    "The command exited with code 0; something it started could not be stopped.");
        }
      }
    }
  }
}

TEST(CommandRunner, WhatCouldNotBeEndedAfterTheCommandExitedIsSaid) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root for the set-user-id program";
  const kelvo::testing::TempDir dir;
  std::filesystem::permissions(dir.path(), std::filesystem::perms(0755));
  const std::filesystem::path setpriv = dir / "setpriv";
  std::filesystem::copy_file("/usr/bin/setpriv", setpriv);
  ASSERT_EQ(::chmod(setpriv.c_str(), 04755), 0);
  for (const bool cgroup : {false, true}) {
    if (cgroup && !cgroups_here()) continue;
    SCOPED_TRACE(cgroup ? "cgroup" : "no cgroup");
    const CgroupsUsed used(cgroup);
    const TaskOutcome outcome = run_elevated(
        fmt::format("{} --reuid=0 --regid=0 --clear-groups sleep 30 >/dev/null 2>&1 & echo $!",
                    setpriv.string()),
        20, kAsNobody);
    EXPECT_EQ(outcome.exit_code, 0);
    const std::string pid = outcome.output.substr(0, outcome.output.find('\n'));
    if (cgroup) {
      EXPECT_TRUE(outcome.ok) << outcome.error;
      EXPECT_EQ(outcome.output, pid);
      EXPECT_TRUE(process_gone(std::stol(pid)));
    } else {
      EXPECT_FALSE(outcome.ok);
      EXPECT_EQ(outcome.error,
                "The command exited with code 0; something it started could not be stopped.");
      EXPECT_EQ(outcome.output, pid + "\n[Something the command started could not be stopped.]");
    }
    kill_left(pid);
  }
}

TEST(CommandRunner, WhatTheCommandLeftIsReapedWhileItRuns) {
  // Each `(true &)` leaves an orphan that ends at once; the command waits until none of them
  // is left unreaped.
  const std::string command =
      "for i in $(seq 200); do (true &); done; "
      "until [ -z \"$(ps -o stat= --ppid $PPID | grep Z)\" ]; do sleep 0.05; done; echo reaped";
  for (const Path& path : kBothPaths) {
    SCOPED_TRACE(path.name);
    const TaskOutcome outcome = path.run(command, 60);
    EXPECT_TRUE(outcome.ok) << outcome.error;
    EXPECT_EQ(outcome.output, "reaped");
  }
}

TEST(CommandRunner, ACommandThatStartsWithADashIsACommand) {
  for (const Path& path : kBothPaths) {
    for (const std::string command : {"--version", "-O extglob", "-x"}) {
      SCOPED_TRACE(fmt::format("{}: {}", path.name, command));
      const TaskOutcome outcome = path.run(command, 20);
      EXPECT_EQ(outcome.exit_code, 127);
      EXPECT_NE(outcome.output.find(command.substr(0, command.find(' ')) + ": command not found"),
                std::string::npos)
          << outcome.output;
    }
  }
}

// In a mount namespace of its own, a stand-in takes the place of the system's pkexec (it runs
// the program it is given), and a pkexec that refuses comes first on PATH, as one that any
// program of this user can put in ~/.local/bin. Exits 0 when the system's one ran the command.
[[noreturn]] void run_elevated_beside_a_pkexec_on_path() {
  if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr))
    std::_Exit(2);
  bool ran = false;
  {
    const kelvo::testing::TempDir dir;
    std::filesystem::permissions(dir.path(), std::filesystem::perms(0755));
    kelvo::testing::write_file(dir / "system-pkexec", "#!/bin/sh\nexec \"$@\"\n");
    std::filesystem::create_directory(dir / "bin");
    kelvo::testing::write_file(dir / "bin/pkexec",
                               "#!/bin/sh\necho 'not the system one'\nexit 1\n");
    for (const char* file : {"system-pkexec", "bin/pkexec"}) ::chmod((dir / file).c_str(), 0755);
    if (::mount((dir / "system-pkexec").c_str(), "/usr/bin/pkexec", nullptr, MS_BIND, nullptr))
      std::_Exit(2);
    ::setenv("PATH", fmt::format("{}:{}", (dir / "bin").string(), std::getenv("PATH")).c_str(), 1);
    const TaskOutcome outcome = run_command(CommandArgs{"echo elevated", true, 20});
    std::fprintf(stderr, "output: %s; error: %s\n", outcome.output.c_str(), outcome.error.c_str());
    ran = outcome.ok && outcome.output == "elevated";
    ::umount("/usr/bin/pkexec");
  }
  std::_Exit(ran ? 0 : 1);
}

TEST(CommandRunner, TheElevationToolIsTheSystemsOwn) {
  if (::geteuid() != 0 || !std::filesystem::exists("/usr/bin/pkexec"))
    GTEST_SKIP() << "needs root and the system's pkexec to put a stand-in in its place";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(run_elevated_beside_a_pkexec_on_path(), ::testing::ExitedWithCode(0),
              "output: elevated;");
}

}  // namespace
}  // namespace kelvo::computer::tools
