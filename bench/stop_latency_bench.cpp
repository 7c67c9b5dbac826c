// How soon the HTTP client gives up an exchange whose body stalls (the loopback agent server
// holds it until the client hangs up): after a cancel, and past its deadline. Each is the time
// from the cancel (or the deadline) to the client's return, per exchange; the unit tests only
// check that the cancel or the deadline is what ended it.
#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

#include "server/http/client.h"
#include "support/agent_server.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using kelvo::server::http::CancelToken;
using kelvo::server::http::Client;
using kelvo::server::http::Request;
using kelvo::testing::AgentServer;
using kelvo::testing::Reply;

// A server whose /slow sends one chunk and then holds the connection.
void stall_on_slow(AgentServer& server) {
  Reply reply = Reply::streamed({"a"});
  reply.stall = true;
  server.on("GET", "/slow", reply);
}

Request slow(const AgentServer& server, std::chrono::milliseconds timeout) {
  Request r;
  r.url = server.url() + "/slow";
  r.timeout = timeout;
  return r;
}

void BM_CancelToReturn(benchmark::State& state) {
  AgentServer server;
  stall_on_slow(server);
  Client client;
  for (auto _ : state) {
    CancelToken token;
    const std::size_t seen = server.requests().size();
    Clock::time_point cancelled;
    std::thread canceller([&] {
      while (server.requests().size() == seen) std::this_thread::sleep_for(1ms);
      cancelled = Clock::now();
      token.cancel();
    });
    auto response = client.send(slow(server, 60s), &token);
    const auto returned = Clock::now();
    canceller.join();
    benchmark::DoNotOptimize(response);
    state.SetIterationTime(std::chrono::duration<double>(returned - cancelled).count());
  }
}
BENCHMARK(BM_CancelToReturn)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

void BM_DeadlineOverrun(benchmark::State& state) {
  AgentServer server;
  stall_on_slow(server);
  Client client;
  constexpr auto kDeadline = 200ms;
  for (auto _ : state) {
    const auto started = Clock::now();
    auto response = client.send(slow(server, kDeadline));
    const auto returned = Clock::now();
    benchmark::DoNotOptimize(response);
    state.SetIterationTime(std::chrono::duration<double>(returned - started - kDeadline).count());
  }
}
BENCHMARK(BM_DeadlineOverrun)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
