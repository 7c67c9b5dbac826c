#include "support/thread_gate.h"

#include <system_error>

namespace kelvo::testing {

app::ThreadStarter ThreadGate::starter() {
  return [self = shared_from_this()](std::function<void()> fn) {
    std::unique_lock lock(self->mu_);
    switch (self->mode_) {
      case Mode::Start:
        lock.unlock();
        app::start_detached_thread(std::move(fn));
        return;
      case Mode::Refuse:
        ++self->refused_;
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
      case Mode::Hold:
        self->held_.push_back(std::move(fn));
        return;
    }
  };
}

void ThreadGate::set(Mode mode) {
  std::lock_guard lock(mu_);
  mode_ = mode;
}

void ThreadGate::release() {
  std::vector<std::function<void()>> held;
  {
    std::lock_guard lock(mu_);
    mode_ = Mode::Start;
    held.swap(held_);
  }
  for (auto& fn : held) app::start_detached_thread(std::move(fn));
}

int ThreadGate::refused() const {
  std::lock_guard lock(mu_);
  return refused_;
}

}  // namespace kelvo::testing
