#pragma once
// The asynchronous runtime: a pool for tasks, a growable pool for blocking work, threads of their
// own, and timers. Tasks here are plain functions that may wait (server calls are driven in
// short slices), so both pools grow on demand, up to a ceiling sized for the machine, and keep
// idle threads for reuse. Work given to the runtime is never dropped: when a pool is at its
// ceiling or the system refuses a new thread, it waits for a free one. The runtime owns every
// thread it starts: none is still running once it is gone.
#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "app/thread_group.h"

namespace kelvo::app {

// The most threads each pool has at once on a machine with `cores` cores. The tasks wait on
// server calls; the blocking work waits on disks, the network and child processes, so both
// ceilings stand well above the core count.
int task_thread_ceiling(unsigned cores);
int blocking_thread_ceiling(unsigned cores);

class Runtime {
 public:
  // The threads of both pools and of `start_thread` are started through `start_thread`
  // (tests make it refuse). Throws std::system_error when the threads that each pool keeps, or
  // the timers' thread, cannot be started.
  explicit Runtime(ThreadStarter start_thread = start_system_thread);
  ~Runtime();  // as shutdown, then ends and joins every thread
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Runs `fn` as a task.
  void spawn(std::function<void()> fn);
  // Runs `fn` on the blocking pool (playback, engine loading, local tools, dialogs).
  void spawn_blocking(std::function<void()> fn);
  // Runs `fn` on a new thread of its own (spoken news, the earcon, local tools), which the
  // runtime joins; the system's text, and `fn` dropped, when no thread can be started. What
  // `fn` throws is logged, as a task's is.
  [[nodiscard]] std::expected<void, std::string> start_thread(std::function<void()> fn);

  // Waits until no task or blocking work is queued or running, work that the one gives the
  // other included (tests, shut-down).
  void wait_idle();
  // Drops every pending timer (later ones never fire), then waits until idle and every thread
  // of its own has ended.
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
