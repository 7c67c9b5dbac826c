// The risk note of long commands (about 100 KB each, of several kinds), side by side with bash's
// own syntax check of the same text (bash -n) in the same run; the ratios are printed last.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "computer/risk.h"
#include "ratio_reporter.h"
#include "run_quietly.h"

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
  const std::vector<std::string> argv = {"/bin/bash", "-n", "-c", commands().at(kind)};
  for (auto _ : state) {
    // Its exit code is bash's verdict on the syntax, not a failure of the run.
    if (!kelvo::bench::run_quietly(argv)) {
      state.SkipWithError("bash could not be started");
      break;
    }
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
