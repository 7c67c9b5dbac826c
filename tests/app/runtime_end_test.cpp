// How the runtime ends: it owns every thread it starts to the end of its thread-exit clean-up,
// and it settles all work, work given during its end included, before anything goes.
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

#include "app/runtime.h"
#include "app/worker_pool.h"
#include "support/end_watch.h"
#include "support/thread_gate.h"

namespace kelvo::app {
namespace {

using namespace std::chrono_literals;
using Gate = testing::ThreadGate::Mode;

bool ready(std::future<void>& future) { return future.wait_for(60s) == std::future_status::ready; }

// Runs `end` on a thread of its own; false when it does not return (it is then left hanging, and
// the test leaves what it ends in place, so that it fails instead of hanging).
bool returns(std::function<void()> end) {
  auto done = std::make_shared<std::promise<void>>();
  auto future = done->get_future();
  std::thread ending([end = std::move(end), done] {
    end();
    done->set_value();
  });
  if (!ready(future)) {
    ending.detach();
    return false;
  }
  ending.join();
  return true;
}

// Gives work through `give` that holds its thread in the thread's exit clean-up, then runs `end`
// (on a thread of its own); true when `end` began to wait for that thread and returned only
// after its clean-up was over.
bool end_waits_for_exit(const std::function<void(std::function<void()>)>& give,
                        const std::function<void()>& end) {
  auto hold = std::make_shared<testing::ExitHold>();
  auto gone = hold->gone.get_future();
  std::promise<std::thread::id> thread;
  give([hold, &thread] {
    testing::hold_this_thread_in_exit(hold);
    thread.set_value(std::this_thread::get_id());
  });
  const std::thread::id held = thread.get_future().get();
  const testing::WatchEndWaits watch([hold, held](std::thread::id awaited) {
    if (awaited == held) hold->let_go.now();
  });
  auto ended = std::async(std::launch::async, [&] {
    end();
    return hold->ended.load();
  });
  const bool waited = ended.get();
  hold->let_go.now();  // a wrong end has returned without it
  EXPECT_TRUE(ready(gone)) << "the thread never ended";
  return waited;
}

TEST(RuntimeEnd, WaitsUntilEachThreadHasEnded) {
  struct Case {
    const char* name;
    void (*give)(Runtime&, std::function<void()>);
    bool shutdown;  // ended by shutdown, else by the runtime's destruction
  };
  const Case cases[] = {
      {"a task's thread", [](Runtime& r, std::function<void()> fn) { r.spawn(std::move(fn)); },
       false},
      {"a blocking thread",
       [](Runtime& r, std::function<void()> fn) { r.spawn_blocking(std::move(fn)); }, false},
      {"a thread of its own, at shut-down",
       [](Runtime& r, std::function<void()> fn) { ASSERT_TRUE(r.start_thread(std::move(fn))); },
       true},
      {"a thread of its own",
       [](Runtime& r, std::function<void()> fn) { ASSERT_TRUE(r.start_thread(std::move(fn))); },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto runtime = std::make_unique<Runtime>();
    EXPECT_TRUE(end_waits_for_exit([&](std::function<void()> fn) { c.give(*runtime, fn); },
                                   [&] {
                                     if (c.shutdown)
                                       runtime->shutdown();
                                     else
                                       runtime.reset();
                                   }));
  }
}

// A thread the pool grew by, which has ended after its time idle, is joined too.
TEST(RuntimeEnd, APoolJoinsTheThreadsThatEndedIdle) {
  WorkInFlight in_flight;
  auto pool = std::make_unique<WorkerPool>(
      "test-pool", PoolSize{0s, 4}, start_system_thread,
      [](std::chrono::milliseconds, std::function<void()>) {}, in_flight);
  std::promise<void> kept_busy;
  std::promise<void> free_kept;
  pool->post([&, released = free_kept.get_future().share()] {
    kept_busy.set_value();
    released.wait();
  });
  kept_busy.get_future().wait();
  EXPECT_TRUE(end_waits_for_exit([&](std::function<void()> fn) { pool->post(std::move(fn)); },
                                 [&] {
                                   free_kept.set_value();
                                   pool.reset();
                                 }));
}

// A task that waits on work of its own pool, given just after a refusal, lets the runtime end
// once threads start again.
TEST(RuntimeEnd, EndsAfterARefusedStartOnceThreadsStartAgain) {
  for (const bool shutdown : {true, false}) {
    SCOPED_TRACE(shutdown ? "shutdown" : "destruction");
    auto gate = testing::ThreadGate::make();
    auto runtime = std::make_unique<Runtime>(gate->starter());
    Runtime* r = runtime.get();
    gate->set(Gate::Refuse);
    auto inner = std::make_shared<std::promise<void>>();
    r->spawn([r, inner, inner_ran = inner->get_future().share()] {
      r->spawn([inner] { inner->set_value(); });
      inner_ran.wait();
    });
    ASSERT_TRUE(gate->wait_refused(1));
    gate->release();
    if (!returns([&] { shutdown ? r->shutdown() : runtime.reset(); })) {
      (void)runtime.release();
      FAIL() << "the runtime's end hangs";
    }
  }
}

// Work that a pool's work gives the other pool while the runtime ends still runs: the runtime
// goes only once nothing is left that could give a pool work.
TEST(RuntimeEnd, WorkGivenDuringTheEndRuns) {
  struct Case {
    const char* name;
    void (*give)(Runtime&, std::function<void()>);
    void (*give_other)(Runtime&, std::function<void()>);
  };
  const Case cases[] = {
      {"a task gives blocking work",
       [](Runtime& r, std::function<void()> fn) { r.spawn(std::move(fn)); },
       [](Runtime& r, std::function<void()> fn) { r.spawn_blocking(std::move(fn)); }},
      {"blocking work gives a task",
       [](Runtime& r, std::function<void()> fn) { r.spawn_blocking(std::move(fn)); },
       [](Runtime& r, std::function<void()> fn) { r.spawn(std::move(fn)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto runtime = std::make_unique<Runtime>();
    Runtime* r = runtime.get();
    std::promise<void> running;
    testing::LetGo let_go;
    std::atomic<bool> given_ran{false};
    c.give(*r, [&, r] {
      running.set_value();
      let_go.wait();
      c.give_other(*r, [&] { given_ran.store(true); });
    });
    running.get_future().wait();
    // Let go once the end waits for the work in flight.
    std::promise<void> waiting;
    std::once_flag told;
    const testing::WatchEndWaits watch([&](std::thread::id awaited) {
      if (awaited != std::thread::id()) return;
      std::call_once(told, [&] { waiting.set_value(); });
      let_go.now();
    });
    auto ended = std::async(std::launch::async, [&] {
      runtime.reset();
      return given_ran.load();
    });
    auto waited = waiting.get_future();
    EXPECT_TRUE(ready(waited)) << "the end never waited for the work";
    let_go.now();
    EXPECT_TRUE(ended.get());
  }
}

}  // namespace
}  // namespace kelvo::app
