// Decoding an 8 MB chat reply stream fed in chunks of 1 B, 1 KB and 64 KB: throughput, and the
// time against a plain memchr scan for line feeds over the same bytes in the same run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>

#include "server/chat_stream.h"

namespace {

using Clock = std::chrono::steady_clock;

// Text events up to just under the 8,000,000-byte limit, then the final reply.
const std::string& stream_body() {
  static const std::string body = [] {
    const std::string done = "data: {\"type\":\"done\",\"reply\":\"ok\"}\n\n";
    std::string b;
    b.reserve(kelvo::server::kMaxStreamBytes);
    for (int i = 0;; ++i) {
      std::string event = "data: {\"type\":\"text\",\"delta\":\"piece " + std::to_string(i) +
                          " of the streamed reply, a sentence long\"}\n\n";
      if (b.size() + event.size() + done.size() > kelvo::server::kMaxStreamBytes) break;
      b += event;
    }
    return b + done;
  }();
  return body;
}

std::size_t memchr_lines(const std::string& b) {
  std::size_t lines = 0;
  const char* p = b.data();
  const char* end = p + b.size();
  while ((p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)))) !=
         nullptr) {
    ++lines;
    ++p;
  }
  return lines;
}

// The fastest of several memchr scans of the stream, in nanoseconds.
double memchr_baseline_ns() {
  static const double ns = [] {
    double best = 1e300;
    for (int i = 0; i < 20; ++i) {
      const auto start = Clock::now();
      benchmark::DoNotOptimize(memchr_lines(stream_body()));
      best = std::min(best, std::chrono::duration<double, std::nano>(Clock::now() - start).count());
    }
    return best;
  }();
  return ns;
}

void BM_MemchrScan(benchmark::State& state) {
  const std::string& body = stream_body();
  for (auto _ : state) benchmark::DoNotOptimize(memchr_lines(body));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}

void BM_DecodeStream(benchmark::State& state) {
  const std::string_view body = stream_body();
  const auto chunk = static_cast<std::size_t>(state.range(0));
  const double baseline = memchr_baseline_ns();
  double spent = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    kelvo::server::ChatStreamDecoder decoder;
    std::size_t events = 0;
    for (std::size_t at = 0; at < body.size(); at += chunk) {
      auto decoded = kelvo::server::decode_stream_chunk(decoder, body.substr(at, chunk));
      if (!decoded) {
        state.SkipWithError("decoding failed");
        return;
      }
      events += decoded->size();
    }
    benchmark::DoNotOptimize(events);
    spent += std::chrono::duration<double, std::nano>(Clock::now() - start).count();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
  state.counters["x_memchr"] = spent / static_cast<double>(state.iterations()) / baseline;
}

BENCHMARK(BM_MemchrScan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeStream)->Arg(1)->Arg(1024)->Arg(65536)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
