#include "support/thread_gate.h"

#include <system_error>

namespace kelvo::testing {

app::ThreadStarter ThreadGate::starter() {
  using Started = std::expected<std::thread, std::string>;
  return [self = shared_from_this()](std::function<void()> fn) -> Started {
    std::unique_lock lock(self->mu_);
    switch (self->mode_) {
      case Mode::Start:
        break;
      case Mode::Refuse:
        ++self->refused_;
        self->refused_cv_.notify_all();
        return std::unexpected(
            std::make_error_code(std::errc::resource_unavailable_try_again).message());
      case Mode::Hold: {
        // The thread exists but runs nothing of `fn` until the test lets it go.
        const std::uint64_t holding = self->releases_;
        lock.unlock();
        return app::start_system_thread([self, holding, fn = std::move(fn)] {
          {
            std::unique_lock held(self->mu_);
            self->released_cv_.wait(held, [&] { return self->releases_ != holding; });
          }
          fn();
        });
      }
    }
    lock.unlock();
    return app::start_system_thread(std::move(fn));
  };
}

void ThreadGate::set(Mode mode) {
  std::lock_guard lock(mu_);
  mode_ = mode;
}

void ThreadGate::release() {
  {
    std::lock_guard lock(mu_);
    mode_ = Mode::Start;
    ++releases_;
  }
  released_cv_.notify_all();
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
