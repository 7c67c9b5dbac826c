#include "support/thread_gate.h"

#include <system_error>

namespace kelvo::testing {

app::ThreadStarter ThreadGate::starter() {
  return [self = shared_from_this()](std::function<void()> fn) {
    std::unique_lock lock(self->mu_);
    switch (self->mode_) {
      case Mode::Start:
        lock.unlock();
        return app::start_detached_thread(std::move(fn));
      case Mode::Refuse:
        ++self->refused_;
        self->refused_cv_.notify_all();
        return std::expected<void, std::string>(
            std::unexpect,
            std::make_error_code(std::errc::resource_unavailable_try_again).message());
      case Mode::Hold:
        self->held_.push_back(std::move(fn));
        return std::expected<void, std::string>();
    }
    return std::expected<void, std::string>();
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
  for (auto& fn : held) (void)app::start_detached_thread(std::move(fn));
}

int ThreadGate::refused() const {
  std::lock_guard lock(mu_);
  return refused_;
}

bool ThreadGate::wait_refused(int n) {
  std::unique_lock lock(mu_);
  return refused_cv_.wait_for(lock, std::chrono::seconds(60), [&] { return refused_ >= n; });
}

BusyThread::BusyThread(const std::function<void(std::function<void()>)>& post) {
  auto busy = std::make_shared<std::promise<void>>();
  auto held = busy->get_future();
  post([busy, released = release_.get_future().share()] {
    busy->set_value();
    released.wait();
  });
  held.wait();
}

BusyThread::~BusyThread() { release_.set_value(); }

}  // namespace kelvo::testing
