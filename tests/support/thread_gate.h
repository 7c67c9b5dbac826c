#pragma once
// The pool seam of a test's runtime: every thread the runtime would start passes here, and the
// test decides whether it starts, is refused as the system refuses one, or is held before it
// runs anything (its work stays queued) until the test lets it go.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>

#include "app/thread_group.h"

namespace kelvo::testing {

class ThreadGate : public std::enable_shared_from_this<ThreadGate> {
 public:
  enum class Mode { Start, Refuse, Hold };

  static std::shared_ptr<ThreadGate> make() { return std::make_shared<ThreadGate>(); }
  // The starter to give the runtime.
  app::ThreadStarter starter();

  void set(Mode mode);
  // Starts every held thread; from now on threads start again.
  void release();
  int refused() const;
  // Waits until `n` threads have been refused in all; false when that takes longer than any test
  // should (the test fails).
  bool wait_refused(int n);

 private:
  mutable std::mutex mu_;
  std::condition_variable refused_cv_;
  std::condition_variable released_cv_;
  Mode mode_ = Mode::Start;
  int refused_ = 0;
  std::uint64_t releases_ = 0;  // each release lets go the threads held before it
};

// Keeps one thread of a runtime's pool busy for its lifetime; `post` is the pool's way in
// (`spawn` or `spawn_blocking`). Made once the thread is held.
class BusyThread {
 public:
  explicit BusyThread(const std::function<void(std::function<void()>)>& post);
  ~BusyThread();
  BusyThread(const BusyThread&) = delete;
  BusyThread& operator=(const BusyThread&) = delete;

 private:
  std::promise<void> release_;
};

}  // namespace kelvo::testing
