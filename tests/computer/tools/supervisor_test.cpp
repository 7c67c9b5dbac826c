// The supervisor program as it runs, talked to by a stand-in for the runner: the socket is not
// to be trusted with what runs as root, so what the supervisor does with what it is sent is its
// own.
#include "computer/tools/supervisor.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "computer/tools/elevated_environment.h"
#include "support/temp_dir.h"

namespace kelvo::computer::tools {
namespace {

namespace fs = std::filesystem;

// The supervisor, started as the program's own binary with its standard output and error in
// files; the test is its runner.
class StandInRunner {
 public:
  StandInRunner(std::string_view flag, const std::string& command, const fs::path& out,
                const fs::path& err) {
    int pair[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    socket_ = pair[0];
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pair[1], 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const std::string program = KELVO_COMMAND_SUPERVISOR;
    std::vector<std::string> argv = {program, std::string(flag), command};
    std::vector<char*> args;
    for (std::string& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    char* const no_environment[] = {nullptr};
    EXPECT_EQ(::posix_spawn(&pid_, program.c_str(), &actions, nullptr, args.data(), no_environment),
              0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pair[1]);
  }
  ~StandInRunner() {
    ::close(socket_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }

  void send(std::string_view text) {
    ASSERT_EQ(::send(socket_, text.data(), text.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(text.size()));
  }
  // The next line the supervisor says; empty once it closed the socket.
  std::string line() {
    std::string text;
    char c = 0;
    while (::recv(socket_, &c, 1, 0) == 1 && c != '\n') text += c;
    return text;
  }
  int status() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
  }

 private:
  int socket_ = -1;
  pid_t pid_ = -1;
};

std::multiset<std::string> entries(const std::string& text) {
  std::multiset<std::string> found;
  std::istringstream lines(text);
  for (std::string entry; std::getline(lines, entry, '\0');) {
    if (!entry.starts_with("PWD=") && !entry.starts_with("SHLVL=") && !entry.starts_with("_="))
      found.insert(entry);
  }
  return found;
}

TEST(Supervisor, AsRootItRunsTheCommandInRootsOwnEnvironmentWhateverItWasSent) {
  const kelvo::testing::TempDir dir;
  // A home whose configuration runs code: git's, and a start-up file of Python's own site.
  const fs::path home = dir / "home";
  kelvo::testing::write_file(home / ".gitconfig", "[kelvo]\n\tprobe = from-the-users-home\n");
  kelvo::testing::write_file(dir / "config/git/config",
                             "[kelvo]\n\tprobe = from-the-users-config\n");
  std::string site;
  {
    const std::string ask =
        fmt::format("HOME={} /usr/bin/python3 -c 'import site; print(site.getusersitepackages())'",
                    home.string());
    FILE* pipe = ::popen(ask.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char buffer[4096] = {};
    if (std::fgets(buffer, sizeof buffer, pipe)) site = buffer;
    ::pclose(pipe);
    while (!site.empty() && site.back() == '\n') site.pop_back();
  }
  ASSERT_FALSE(site.empty());
  kelvo::testing::write_file(fs::path(site) / "ran.pth", "import os; os.write(1, b'pth-ran\\n')\n");
  kelvo::testing::write_file(dir / "bashenv", "echo bash-env-ran\n");

  const std::vector<std::string> sent = {
      "BASH_ENV=" + (dir / "bashenv").string(),
      "BASH_FUNC_xyz%%=() { echo function-ran; }",
      "SHELLOPTS=xtrace",
      "LD_PRELOAD=" + (dir / "no-such-library.so").string(),
      "HOME=" + home.string(),
      "XDG_CONFIG_HOME=" + (dir / "config").string(),
      "PATH=" + (dir / "bin").string() + ":/usr/bin:/bin",
      "DISPLAY=:42",
      "LANG=C.UTF-8",
      "LC_MESSAGES=POSIX",
      "TERM=dumb",
  };
  const std::string command = fmt::format(
      "xyz; git config --global --get kelvo.probe; /usr/bin/python3 -c 'print(42)'; env -0 >{}",
      (dir / "environ").string());
  for (const std::string_view flag : {kSuperviseElevatedFlag, kSuperviseFlag}) {
    SCOPED_TRACE(flag);
    const bool elevated = flag == kSuperviseElevatedFlag;
    StandInRunner runner(flag, command, dir / "out", dir / "err");
    ASSERT_EQ(runner.line(), "started");
    std::string block;
    for (const std::string& entry : sent) block += entry + '\0';
    runner.send(block + '\0' + "20.000\n");
    EXPECT_TRUE(runner.line().starts_with("running "));
    const std::string end = runner.line();
    EXPECT_EQ(runner.status(), 0);
    const std::string out = kelvo::testing::read_file(dir / "out");
    const std::string err = kelvo::testing::read_file(dir / "err");
    if (!elevated) {
      // Run as this user, the command has what it was sent, and all of it takes effect.
      EXPECT_EQ(out, "bash-env-ran\nfunction-ran\nfrom-the-users-home\npth-ran\n42\n");
      EXPECT_NE(err.find("cannot be preloaded"), std::string::npos) << err;
      EXPECT_NE(err.find("+ xyz"), std::string::npos) << err;
      continue;
    }
    const auto root = root_account();
    ASSERT_TRUE(root);
    EXPECT_EQ(end, "exit 0");
    const std::multiset<std::string> environment =
        entries(kelvo::testing::read_file(dir / "environ"));
    EXPECT_EQ(out, "42\n");
    EXPECT_EQ(err, "/bin/bash: line 1: xyz: command not found\n");
    EXPECT_EQ(environment,
              (std::multiset<std::string>{"DISPLAY=:42", "LANG=C.UTF-8", "LC_MESSAGES=POSIX",
                                          "TERM=dumb", "HOME=" + root->home, "USER=" + root->name,
                                          "LOGNAME=" + root->name, kElevatedPath}));
  }
}

}  // namespace
}  // namespace kelvo::computer::tools
