#include "support/end_watch.h"

#include <pthread.h>

#include <filesystem>
#include <fstream>
#include <utility>

namespace kelvo::testing {
namespace {

struct HeldInExit {
  std::shared_ptr<ExitHold> hold;
  ~HeldInExit() {
    if (!hold) return;
    hold->let_go.wait();
    hold->ended.store(true);
    std::exchange(hold, nullptr)->gone.set_value();
  }
};
thread_local HeldInExit t_held_in_exit;

}  // namespace

WatchEndWaits::WatchEndWaits(app::EndWaitWatcher on_wait) {
  app::watch_end_waits(std::move(on_wait));
}

WatchEndWaits::~WatchEndWaits() { app::watch_end_waits(nullptr); }

void LetGo::now() {
  std::call_once(once_, [this] { promise_.set_value(); });
}

void LetGo::wait() const { future_.wait(); }

void hold_this_thread_in_exit(std::shared_ptr<ExitHold> hold) {
  t_held_in_exit.hold = std::move(hold);
}

std::string this_thread_name() {
  char name[16] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  return name;
}

std::vector<std::string> thread_names() {
  std::vector<std::string> names;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    names.push_back(std::move(name));
  }
  return names;
}

}  // namespace kelvo::testing
