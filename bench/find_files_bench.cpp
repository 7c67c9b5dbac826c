// The file search over a generated tree of about 300,000 entries, side by side with find(1)
// and fd (Debian's fdfind) searching the same tree in the same run; the ratios are printed last.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "computer/tools/files.h"
#include "ratio_reporter.h"
#include "run_quietly.h"

namespace {

using kelvo::bench::run_quietly;

namespace fs = std::filesystem;

fs::path& tree_root() {
  static fs::path root;
  return root;
}

// 10 x 10 x 10 folders of 290 files each; one file in 20 folders is a "needle", so the search
// walks the whole tree and never reaches its match limit.
void build_tree(const fs::path& root) {
  std::size_t folder = 0;
  for (int a = 0; a < 10; ++a) {
    for (int b = 0; b < 10; ++b) {
      for (int c = 0; c < 10; ++c, ++folder) {
        const fs::path dir =
            root / fmt::format("dir{}", a) / fmt::format("sub{}", b) / fmt::format("leaf{}", c);
        fs::create_directories(dir);
        for (int f = 0; f < 290; ++f) {
          const bool needle = f == 0 && folder % 20 == 0;
          const std::string name =
              needle ? fmt::format("Needle_{}.dat", folder) : fmt::format("file_{}.txt", f);
          const int fd = ::open((dir / name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
          if (fd >= 0) ::close(fd);
        }
      }
    }
  }
}

void BM_find_files(benchmark::State& state) {
  std::size_t matches = 0;
  for (auto _ : state) {
    const auto outcome = kelvo::computer::tools::find_files("needle", "", tree_root());
    matches = (*outcome.data)["matches"].size();
    benchmark::DoNotOptimize(matches);
  }
  state.counters["matches"] = static_cast<double>(matches);
}

void BM_find(benchmark::State& state) {
  for (auto _ : state) {
    if (run_quietly({"find", tree_root().string(), "-iname", "*needle*"}) != 0)
      state.SkipWithError("find failed");
  }
}

void BM_fdfind(benchmark::State& state) {
  for (auto _ : state) {
    if (run_quietly({"fdfind", "-u", "-i", "-F", "needle", tree_root().string()}) != 0) {
      state.SkipWithError("fdfind is missing (Debian package fd-find) or failed");
    }
  }
}

BENCHMARK(BM_find_files)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_find)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_fdfind)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::string templ = (fs::temp_directory_path() / "kelvo-find-bench-XXXXXX").string();
  if (!::mkdtemp(templ.data())) return 1;
  tree_root() = fs::canonical(templ);
  build_tree(tree_root());
  kelvo::computer::tools::find_files("needle", "", tree_root());  // warm the caches for everyone
  run_quietly({"find", tree_root().string(), "-iname", "*needle*"});

  kelvo::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto ours = reporter.seconds.find("BM_find_files/iterations:5/real_time");
  for (const char* other : {"BM_find/iterations:5/real_time", "BM_fdfind/iterations:5/real_time"}) {
    const auto it = reporter.seconds.find(other);
    if (ours != reporter.seconds.end() && it != reporter.seconds.end() && it->second > 0) {
      std::printf("find_files / %s: %.2f\n", other, ours->second / it->second);
    }
  }
  std::error_code ec;
  fs::remove_all(tree_root(), ec);
  benchmark::Shutdown();
  return 0;
}
