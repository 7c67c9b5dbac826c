#pragma once
// Threads that the runtime owns to their end: each one it starts is kept and joined, so that no
// thread of the program is still running (its thread-exit clean-up included) when the runtime
// is gone. A thread that has ended is joined by the group's next start, or by `join_all`.
#include <condition_variable>
#include <expected>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <thread>

namespace kelvo::app {

// Starts `fn` on a new thread and hands it over to be joined; the system's text when it
// refuses one.
using ThreadStarter =
    std::function<std::expected<std::thread, std::string>(std::function<void()> fn)>;
std::expected<std::thread, std::string> start_system_thread(std::function<void()> fn);

// For tests, which cannot reach the groups inside what they end: `watcher` is told, on the
// waiting thread, each time an end begins to wait for a thread of a group (its id) or for the
// runtime's work in flight to settle (an empty id). An empty `watcher` tells no one.
using EndWaitWatcher = std::function<void(std::thread::id awaited)>;
void watch_end_waits(EndWaitWatcher watcher);
// Tells the watcher, if there is one.
void tell_end_wait(std::thread::id awaited);

class ThreadGroup {
 public:
  explicit ThreadGroup(ThreadStarter start_thread);
  ~ThreadGroup();  // join_all
  ThreadGroup(const ThreadGroup&) = delete;
  ThreadGroup& operator=(const ThreadGroup&) = delete;

  // Runs `fn` (which must not throw) on a new thread of the group.
  std::expected<void, std::string> start(std::function<void()> fn);
  // Waits until every thread of the group has ended, those started meanwhile included.
  void join_all();
  // True when no thread of the group is running or waits to be joined.
  bool empty() const;

 private:
  struct Member {
    std::thread thread;  // empty until its start has returned
    bool ended = false;  // its function has returned; the thread is on its way out
  };

  ThreadStarter start_thread_;
  mutable std::mutex mu_;
  std::condition_variable started_cv_;
  std::list<Member> members_;
  int starting_ = 0;  // starts under way, whose thread is not in `members_` yet
};

}  // namespace kelvo::app
