#pragma once
// Seeing an end wait for a thread: a watch on the waits that ends begin (app::watch_end_waits),
// something to let go once, and a hold of a thread in its thread-exit clean-up, where a
// library's state of the thread is freed (OpenSSL's is). A test lets the held thread go when
// the end is seen waiting for it, and checks that the end returned only after it had gone.
#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/thread_group.h"

namespace kelvo::testing {

// Tells `on_wait` of each wait that an end begins while it is in scope.
class WatchEndWaits {
 public:
  explicit WatchEndWaits(app::EndWaitWatcher on_wait);
  ~WatchEndWaits();
  WatchEndWaits(const WatchEndWaits&) = delete;
  WatchEndWaits& operator=(const WatchEndWaits&) = delete;
};

// What the right end waits for, let go once: when the end is seen waiting for it, or by the
// test once a wrong end has returned without it.
class LetGo {
 public:
  void now();
  void wait() const;

 private:
  std::once_flag once_;
  std::promise<void> promise_;
  std::shared_future<void> future_ = promise_.get_future().share();
};

struct ExitHold {
  LetGo let_go;
  std::atomic<bool> ended{false};  // the clean-up is over
  std::promise<void> gone;         // the thread touches the hold no more
};

// Holds the calling thread in its thread-exit clean-up until `hold` is let go.
void hold_this_thread_in_exit(std::shared_ptr<ExitHold> hold);

// The name of the calling thread.
std::string this_thread_name();

// The names of this process's threads now.
std::vector<std::string> thread_names();

}  // namespace kelvo::testing
