#pragma once
// The asynchronous runtime: a pool for tasks, a growable pool for blocking work, and timers.
// Tasks here are plain functions that may wait (server calls are driven in short slices), so
// both pools grow on demand and keep idle threads for reuse. Work given to the runtime is never
// dropped: when the system refuses a new thread, it waits for a free one.
#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "app/worker_pool.h"

namespace kelvo::app {

class Runtime {
 public:
  // The threads of both pools and of `start_thread` are started through `start_thread`
  // (tests make it refuse). Throws std::system_error when the threads that each pool keeps, or
  // the timers' thread, cannot be started.
  explicit Runtime(ThreadStarter start_thread = start_detached_thread);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Runs `fn` as a task.
  void spawn(std::function<void()> fn);
  // Runs `fn` on the blocking pool (playback, engine loading, local tools, dialogs).
  void spawn_blocking(std::function<void()> fn);
  // Runs `fn` on a new thread of its own, not joined (spoken news, the earcon, local tools);
  // the system's text, and `fn` dropped, when no thread can be started.
  [[nodiscard]] std::expected<void, std::string> start_thread(std::function<void()> fn);

  // Waits until no task or blocking work is queued or running (tests, shut-down).
  void wait_idle();
  // Drops every pending timer (later ones never fire), then waits until idle.
  void shutdown();

  // A timer that posts `fn` to the task pool after `delay` unless cancelled first.
  class Timer {
   public:
    virtual ~Timer() = default;
    virtual void cancel() = 0;
  };
  std::shared_ptr<Timer> after(std::chrono::milliseconds delay, std::function<void()> fn);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kelvo::app
