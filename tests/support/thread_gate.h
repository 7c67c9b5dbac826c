#pragma once
// The pool seam of a test's runtime: every thread the runtime would start passes here, and the
// test decides whether it starts, is refused as the system refuses one (std::system_error), or
// is held unstarted (its work stays queued) until the test lets it go.
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "app/worker_pool.h"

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

 private:
  mutable std::mutex mu_;
  Mode mode_ = Mode::Start;
  int refused_ = 0;
  std::vector<std::function<void()>> held_;
};

}  // namespace kelvo::testing
