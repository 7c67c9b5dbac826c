#include "computer/tools/command.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include <fmt/format.h>

namespace kelvo::computer::tools {
namespace {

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

  const TaskOutcome tree = run("sleep 200 & echo $!; sleep 200 & wait", 1);
  EXPECT_EQ(tree.error, "Timed out after 1s.");
  const std::string pid = tree.output.substr(0, tree.output.find('\n'));
  EXPECT_EQ(tree.output, pid + "\n[Timed out after 1s; the command was stopped.]");
  EXPECT_TRUE(process_gone(std::stol(pid)));
}

TEST(CommandRunner, AGrandchildHoldingTheOutputIsStoppedAtTheLimit) {
  const TaskOutcome outcome = run("(sleep 200 & echo $!); echo started", 1);
  EXPECT_EQ(outcome.error, "Timed out after 1s.");
  const std::string pid = outcome.output.substr(0, outcome.output.find('\n'));
  EXPECT_EQ(outcome.output, pid + "\nstarted\n[Timed out after 1s; the command was stopped.]");
  EXPECT_TRUE(process_gone(std::stol(pid)));

  // One that left the process group is let go of: the run still ends.
  const TaskOutcome escaped = run("setsid sleep 8 & echo gone", 1);
  EXPECT_EQ(escaped.error, "Timed out after 1s.");
  EXPECT_EQ(escaped.output, "gone\n[Timed out after 1s; the command was stopped.]");
}

TEST(CommandRunner, OutputIsCutAt60000Characters) {
  EXPECT_EQ(run("printf '%*s' 60000 '' | tr ' ' a").output, std::string(60000, 'a'));
  EXPECT_EQ(run("printf '%*s' 60001 '' | tr ' ' a").output,
            std::string(60000, 'a') + "\n[1 more characters cut]");
  std::string e_acute;
  for (int i = 0; i < 60000; ++i) e_acute += "\xC3\xA9";
  EXPECT_EQ(run("printf '%*s' 60001 '' | sed 's/ /\\xc3\\xa9/g'").output,
            e_acute + "\n[1 more characters cut]");
  // Beyond what the readers hold, the rest is drained and still counted.
  const std::size_t total = kHeldStreamBytes + 5000;
  EXPECT_EQ(run(fmt::format("head -c {} /dev/zero | tr '\\0' b", total)).output,
            std::string(60000, 'b') + fmt::format("\n[{} more characters cut]", total - 60000));
}

TEST(CommandRunner, OutcomeTexts) {
  EXPECT_EQ(join_output("a \n", " \t"), "a");
  EXPECT_EQ(join_output("", "err\n"), "err");
  EXPECT_EQ(join_output("\u3000", ""), "");
  CommandRun long_timeout{std::string(60000, 'x'), "", 0, std::nullopt, true};
  const TaskOutcome cut = command_outcome(long_timeout, 5);
  EXPECT_EQ(cut.output, std::string(60000, 'x') + "\n[47 more characters cut]");  // the note, cut
  const TaskOutcome unknown = command_outcome(CommandRun{"x", "", 0, std::nullopt, false}, 5);
  EXPECT_EQ(unknown.error, "The command exited with code unknown.");
  EXPECT_FALSE(unknown.ok);
}

TEST(CommandRunner, ElevationDeclinedAndGranted) {
  // A stand-in for pkexec that answers as it does when the prompt is dismissed or refused.
  const auto elevator = [](const std::string& script) {
    return std::vector<std::string>{"/bin/sh", "-c", script, "elevator"};
  };
  EXPECT_EQ(run_elevated("id", 10, elevator("echo 'Not authorized.  ' >&2; exit 127")).error,
            "Administrator access was declined or failed: Not authorized.");
  const TaskOutcome dismissed = run_elevated("id", 10, elevator("exit 126"));
  EXPECT_EQ(dismissed.error,
            "Administrator access was declined, or the elevated command couldn't start.");
  EXPECT_EQ(dismissed.output, "");
  EXPECT_FALSE(dismissed.exit_code);

  const TaskOutcome granted = run_elevated("echo \"$0 ran\"; exit 4", 10, elevator("exec \"$@\""));
  EXPECT_EQ(granted.output, "/bin/bash ran");
  EXPECT_EQ(granted.exit_code, 4);
  EXPECT_EQ(granted.error, "The command exited with code 4.");

  EXPECT_EQ(run_elevated("id", 10, {"/nonexistent/pkexec"}).error,
            "Couldn't start the command: " + os_error_text(ENOENT));
}

}  // namespace
}  // namespace kelvo::computer::tools
