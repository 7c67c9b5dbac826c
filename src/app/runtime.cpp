#include "app/runtime.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>

#include "app/worker_pool.h"
#include "base/catch_all.h"

namespace kelvo::app {

int task_thread_ceiling(unsigned cores) {
  return static_cast<int>(std::max(4 * std::max(cores, 1u), 32u));
}

int blocking_thread_ceiling(unsigned cores) {
  return static_cast<int>(std::max(16 * std::max(cores, 1u), 128u));
}

struct Runtime::Impl {
  explicit Impl(ThreadStarter starter) : start_thread(std::move(starter)) {}
  ThreadStarter start_thread;
  asio::io_context timers;
  asio::executor_work_guard<asio::io_context::executor_type> guard{timers.get_executor()};
  std::atomic<bool> stopped{false};
  // A pool that could not grow tries again from the timers' thread, which runs until the pools
  // have settled for good.
  RunLater run_later = [this](std::chrono::milliseconds delay, std::function<void()> fn) {
    auto timer = std::make_shared<asio::steady_timer>(timers, delay);
    timer->async_wait([timer, fn = std::move(fn)](const std::error_code& ec) {
      if (!ec) fn();
    });
  };
  WorkInFlight in_flight;  // both pools' work
  ThreadGroup own{start_thread};
  // Destroyed in the reverse order: the tasks, which give blocking work, go first.
  WorkerPool blocking{
      "kelvo-blocking",
      {std::chrono::seconds(10), blocking_thread_ceiling(std::thread::hardware_concurrency())},
      start_thread,
      run_later,
      in_flight};
  WorkerPool tasks{
      "kelvo-task",
      {std::chrono::seconds(30), task_thread_ceiling(std::thread::hardware_concurrency())},
      start_thread,
      run_later,
      in_flight};
  std::thread timer_thread{[this] {
    pthread_setname_np(pthread_self(), "kelvo-timers");
    // A handler that throws is logged; the timers run on.
    while (!base::catch_all("kelvo-timers", [this] { timers.run(); })) {
    }
  }};

  // Waits until no work of the pools and no thread of its own is left. A thread of its own may
  // give the pools work and the pools' work may start one, so both are waited for until
  // neither has any.
  void settle() {
    for (;;) {
      own.join_all();
      in_flight.wait_none();
      if (own.empty()) return;
    }
  }
  // Nothing is left that could give a pool work, so the pools end after the timers.
  ~Impl() {
    stopped.store(true);
    settle();
    guard.reset();
    timers.stop();
    timer_thread.join();
  }
};

namespace {

class AsioTimer final : public Runtime::Timer, public std::enable_shared_from_this<AsioTimer> {
 public:
  explicit AsioTimer(asio::io_context& io) : timer(io) {}
  void cancel() override {
    cancelled.store(true);
    asio::post(timer.get_executor(), [self = shared_from_this()] { self->timer.cancel(); });
  }
  asio::steady_timer timer;
  std::atomic<bool> cancelled{false};
};

}  // namespace

Runtime::Runtime(ThreadStarter start_thread)
    : impl_(std::make_unique<Impl>(std::move(start_thread))) {}
Runtime::~Runtime() = default;

void Runtime::shutdown() {
  impl_->stopped.store(true);
  impl_->settle();
}

void Runtime::spawn(std::function<void()> fn) { impl_->tasks.post(std::move(fn)); }

void Runtime::spawn_blocking(std::function<void()> fn) { impl_->blocking.post(std::move(fn)); }

std::expected<void, std::string> Runtime::start_thread(std::function<void()> fn) {
  return impl_->own.start([fn = std::move(fn)] { base::catch_all("thread of its own", fn); });
}

void Runtime::wait_idle() { impl_->in_flight.wait_none(); }

std::shared_ptr<Runtime::Timer> Runtime::after(std::chrono::milliseconds delay,
                                               std::function<void()> fn) {
  auto timer = std::make_shared<AsioTimer>(impl_->timers);
  if (impl_->stopped.load()) return timer;
  timer->timer.expires_after(delay);
  timer->timer.async_wait([this, timer, fn = std::move(fn)](const std::error_code& ec) mutable {
    if (ec || timer->cancelled.load() || impl_->stopped.load()) return;
    spawn(std::move(fn));
  });
  return timer;
}

}  // namespace kelvo::app
