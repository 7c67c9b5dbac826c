#include "app/thread_group.h"

#include <system_error>

namespace kelvo::app {

std::expected<std::thread, std::string> start_system_thread(std::function<void()> fn) {
  try {
    return std::thread(std::move(fn));
  } catch (const std::system_error& e) {
    return std::unexpected(e.code().message());
  }
}

namespace {

struct Watch {
  std::mutex mu;
  EndWaitWatcher watcher;
};

Watch& watch() {
  static auto* watch = new Watch();  // never destroyed: a group may end during static destruction
  return *watch;
}

}  // namespace

void watch_end_waits(EndWaitWatcher watcher) {
  std::lock_guard lock(watch().mu);
  watch().watcher = std::move(watcher);
}

void tell_end_wait(std::thread::id awaited) {
  std::lock_guard lock(watch().mu);
  if (watch().watcher) watch().watcher(awaited);
}

ThreadGroup::ThreadGroup(ThreadStarter start_thread) : start_thread_(std::move(start_thread)) {}

ThreadGroup::~ThreadGroup() { join_all(); }

std::expected<void, std::string> ThreadGroup::start(std::function<void()> fn) {
  std::list<Member> ended;
  std::list<Member>::iterator member;
  {
    std::lock_guard lock(mu_);
    for (auto it = members_.begin(); it != members_.end();) {
      const auto next = std::next(it);
      if (it->ended && it->thread.joinable()) ended.splice(ended.end(), members_, it);
      it = next;
    }
    member = members_.emplace(members_.end());
    ++starting_;
  }
  for (Member& done : ended) done.thread.join();

  auto started = start_thread_([this, member, fn = std::move(fn)]() mutable {
    fn();
    fn = nullptr;
    std::lock_guard lock(mu_);
    member->ended = true;
  });
  std::lock_guard lock(mu_);
  --starting_;
  started_cv_.notify_all();
  if (!started) {
    members_.erase(member);
    return std::unexpected(std::move(started.error()));
  }
  member->thread = std::move(*started);
  return {};
}

void ThreadGroup::join_all() {
  for (;;) {
    std::list<Member> taken;
    {
      std::unique_lock lock(mu_);
      started_cv_.wait(lock, [&] { return starting_ == 0; });
      if (members_.empty()) return;
      taken.splice(taken.end(), members_);
    }
    for (Member& member : taken) {
      tell_end_wait(member.thread.get_id());
      member.thread.join();
    }
  }
}

bool ThreadGroup::empty() const {
  std::lock_guard lock(mu_);
  return members_.empty() && starting_ == 0;
}

}  // namespace kelvo::app
