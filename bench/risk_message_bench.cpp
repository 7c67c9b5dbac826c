// The risk note of long commands (about 100 KB each, of several kinds), side by side with bash's
// own syntax check of the same text (bash -n) in the same run; the ratios are printed last.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "computer/risk.h"
#include "ratio_reporter.h"

extern char** environ;

namespace {

constexpr std::size_t kSize = 100 * 1024;

std::string repeated(std::string_view unit) {
  std::string text;
  while (text.size() < kSize) text += unit;
  return text;
}

// The kinds of command, each about 100 KB.
const std::map<std::string, std::string>& commands() {
  static const std::map<std::string, std::string> kinds = {
      {"plain", repeated("ls -la ~/src | grep -v '^total' | sort -k5 -n > /tmp/list.txt\n")},
      {"quoted", repeated("echo \"a; b | c\" 'd && e' $'f\\tg' r''m\\ x \"$HOME\"; ")},
      {"nested", repeated("sudo sh -c 'bash -c \"ls -la; echo done\"'; ")},
      {"interpreter",
       "python3 -c '" + repeated("import os; os.system(\"ls -la /tmp\"); print(\"x\")\n") + "'"},
      {"heredoc", "bash <<'EOF'\n" + repeated("ls -la ~/src\n") + "EOF\n"},
  };
  return kinds;
}

void BM_risk_message(benchmark::State& state, const std::string& kind) {
  const std::string& command = commands().at(kind);
  for (auto _ : state) benchmark::DoNotOptimize(kelvo::computer::risk_message(command));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * command.size()));
}

void BM_bash_syntax_check(benchmark::State& state, const std::string& kind) {
  std::string command = commands().at(kind);
  std::string bash = "/bin/bash", n = "-n", c = "-c";
  char* argv[] = {bash.data(), n.data(), c.data(), command.data(), nullptr};
  for (auto _ : state) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ) != 0) {
      state.SkipWithError("bash could not be started");
      break;
    }
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    waitpid(pid, &status, 0);
  }
}

}  // namespace

int main(int argc, char** argv) {
  for (const auto& [kind, command] : commands()) {
    benchmark::RegisterBenchmark(("BM_risk_message/" + kind).c_str(), BM_risk_message, kind)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("BM_bash_syntax_check/" + kind).c_str(), BM_bash_syntax_check,
                                 kind)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  benchmark::Initialize(&argc, argv);
  kelvo::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const auto& [kind, command] : commands()) {
    const auto ours = reporter.seconds.find("BM_risk_message/" + kind + "/real_time");
    const auto bash = reporter.seconds.find("BM_bash_syntax_check/" + kind + "/real_time");
    if (ours != reporter.seconds.end() && bash != reporter.seconds.end() && bash->second > 0) {
      std::printf("risk_message / bash -n, %s (%zu bytes): %.2f (%.2f ms)\n", kind.c_str(),
                  command.size(), ours->second / bash->second, ours->second * 1e3);
    }
  }
  benchmark::Shutdown();
  return 0;
}
