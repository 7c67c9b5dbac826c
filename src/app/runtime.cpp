#include "app/runtime.h"

#include <pthread.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>

#include "app/worker_pool.h"
#include "base/catch_all.h"

namespace kelvo::app {

struct Runtime::Impl {
  explicit Impl(ThreadStarter starter) : start_thread(std::move(starter)) {}
  ThreadStarter start_thread;
  asio::io_context timers;
  asio::executor_work_guard<asio::io_context::executor_type> guard{timers.get_executor()};
  std::atomic<bool> stopped{false};
  // A pool that could not grow tries again from the timers' thread.
  RunLater run_later = [this](std::chrono::milliseconds delay, std::function<void()> fn) {
    auto timer = std::make_shared<asio::steady_timer>(timers, delay);
    timer->async_wait([timer, fn = std::move(fn)](const std::error_code& ec) {
      if (!ec) fn();
    });
  };
  WorkerPool tasks{"kelvo-task", std::chrono::seconds(30), start_thread, run_later};
  WorkerPool blocking{"kelvo-blocking", std::chrono::seconds(10), start_thread, run_later};
  std::thread timer_thread{[this] {
    pthread_setname_np(pthread_self(), "kelvo-timers");
    // A handler that throws is logged; the timers run on.
    while (!base::catch_all("kelvo-timers", [this] { timers.run(); })) {
    }
  }};
  std::once_flag stop_once;
  void stop_timers() {
    std::call_once(stop_once, [this] {
      stopped.store(true);
      guard.reset();
      timers.stop();
      timer_thread.join();
    });
  }
  ~Impl() { stop_timers(); }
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
  impl_->stop_timers();
  wait_idle();
}

void Runtime::spawn(std::function<void()> fn) { impl_->tasks.post(std::move(fn)); }

void Runtime::spawn_blocking(std::function<void()> fn) { impl_->blocking.post(std::move(fn)); }

std::expected<void, std::string> Runtime::start_thread(std::function<void()> fn) {
  return impl_->start_thread(std::move(fn));
}

void Runtime::wait_idle() {
  // Blocking work is usually started and awaited by a task: settle the tasks last.
  impl_->tasks.wait_idle();
  impl_->blocking.wait_idle();
  impl_->tasks.wait_idle();
}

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
