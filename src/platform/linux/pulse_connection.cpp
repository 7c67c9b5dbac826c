#include "platform/linux/pulse_connection.h"

#include <pulse/error.h>
#include <pulse/rtclock.h>

#include <mutex>
#include <vector>

namespace kelvo::platform::linux_impl {
namespace {

// A one-shot timer on the loop that marks the wait as expired and wakes it.
struct Deadline {
  pa_threaded_mainloop* loop;
  bool expired = false;
};

void on_deadline(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata) {
  auto* deadline = static_cast<Deadline*>(userdata);
  deadline->expired = true;
  pa_threaded_mainloop_signal(deadline->loop, 0);
}

void on_context_state(pa_context*, void* userdata) {
  pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(userdata), 0);
}

void on_operation_state(pa_operation*, void* userdata) {
  pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(userdata), 0);
}

AudioFailure failed(int error) { return {AudioFailure::Failed, pa_strerror(error)}; }
AudioFailure timed_out() { return {AudioFailure::TimedOut, pa_strerror(PA_ERR_TIMEOUT)}; }

bool context_ended(pa_context* context) {
  pa_context_state_t state = pa_context_get_state(context);
  return !PA_CONTEXT_IS_GOOD(state);
}

// With the loop locked: waits until `done()` or the deadline; false on the deadline, or when
// `give_up()` holds first.
bool wait_bounded(pa_threaded_mainloop* loop, pa_context* context,
                  const std::function<bool()>& done, const std::function<bool()>& give_up,
                  std::chrono::milliseconds timeout) {
  Deadline deadline{loop};
  auto usec = static_cast<pa_usec_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(timeout).count());
  pa_time_event* timer =
      pa_context_rttime_new(context, pa_rtclock_now() + usec, on_deadline, &deadline);
  if (!timer) return false;
  bool ok = false;
  for (;;) {
    if (done()) {
      ok = true;
      break;
    }
    if (give_up() || deadline.expired) break;
    pa_threaded_mainloop_wait(loop);
  }
  pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop);
  api->time_free(timer);
  return ok;
}

}  // namespace

std::expected<std::unique_ptr<PulseConnection>, AudioFailure> PulseConnection::connect(
    const std::string& client_name, std::chrono::milliseconds timeout) {
  std::unique_ptr<PulseConnection> connection(new PulseConnection());
  connection->loop_ = pa_threaded_mainloop_new();
  if (!connection->loop_) return std::unexpected(failed(PA_ERR_INTERNAL));
  connection->context_ =
      pa_context_new(pa_threaded_mainloop_get_api(connection->loop_), client_name.c_str());
  if (!connection->context_) return std::unexpected(failed(PA_ERR_INTERNAL));
  pa_context_set_state_callback(connection->context_, on_context_state, connection->loop_);
  if (pa_threaded_mainloop_start(connection->loop_) < 0)
    return std::unexpected(failed(PA_ERR_INTERNAL));
  connection->running_ = true;

  Lock lock(*connection);
  pa_context* context = connection->context_;
  if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
    return std::unexpected(failed(pa_context_errno(context)));
  bool ready = wait_bounded(
      connection->loop_, context, [&] { return pa_context_get_state(context) == PA_CONTEXT_READY; },
      [&] { return context_ended(context); }, timeout);
  if (!ready) {
    if (context_ended(context)) return std::unexpected(failed(pa_context_errno(context)));
    return std::unexpected(timed_out());
  }
  return connection;
}

PulseConnection::~PulseConnection() {
  if (context_) {
    if (running_) pa_threaded_mainloop_lock(loop_);
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    if (running_) pa_threaded_mainloop_unlock(loop_);
  }
  if (loop_) {
    if (running_) pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
  }
}

PulseConnection::Lock::Lock(PulseConnection& connection) : loop_(connection.loop_) {
  pa_threaded_mainloop_lock(loop_);
}

PulseConnection::Lock::~Lock() { pa_threaded_mainloop_unlock(loop_); }

bool PulseConnection::wait_for(pa_operation* op, std::chrono::milliseconds timeout) {
  return wait_for_all({op}, timeout);
}

bool PulseConnection::wait_for_all(std::initializer_list<pa_operation*> ops,
                                   std::chrono::milliseconds timeout) {
  bool all_made = true;
  std::vector<pa_operation*> made;
  for (pa_operation* op : ops) {
    if (!op) {
      all_made = false;
      continue;
    }
    pa_operation_set_state_callback(op, on_operation_state, loop_);
    made.push_back(op);
  }
  auto running = [&] {
    for (pa_operation* op : made)
      if (pa_operation_get_state(op) == PA_OPERATION_RUNNING) return true;
    return false;
  };
  bool finished = all_made && wait_bounded(
                                  loop_, context_, [&] { return !running(); },
                                  [&] { return context_ended(context_); }, timeout);
  bool done = finished;
  for (pa_operation* op : made) {
    if (pa_operation_get_state(op) != PA_OPERATION_DONE) done = false;
    pa_operation_set_state_callback(op, nullptr, nullptr);
    if (pa_operation_get_state(op) == PA_OPERATION_RUNNING) pa_operation_cancel(op);
    pa_operation_unref(op);
  }
  return done;
}

bool PulseConnection::wait_until(const std::function<bool()>& done,
                                 std::chrono::milliseconds timeout) {
  return wait_bounded(
      loop_, context_, done, [&] { return context_ended(context_); }, timeout);
}

void PulseConnection::signal() const { pa_threaded_mainloop_signal(loop_, 0); }

bool PulseConnection::ready() const { return pa_context_get_state(context_) == PA_CONTEXT_READY; }

std::string PulseConnection::last_error() const { return pa_strerror(pa_context_errno(context_)); }

AudioFailure PulseConnection::unanswered() const {
  return ready() ? timed_out() : failed(pa_context_errno(context_));
}

std::expected<std::shared_ptr<PulseConnection>, AudioFailure> shared_pulse_connection(
    std::chrono::milliseconds timeout) {
  struct Shared {
    std::timed_mutex mu;
    std::shared_ptr<PulseConnection> connection;
  };
  static auto* shared = new Shared();  // never destroyed: see the header
  std::unique_lock lock(shared->mu, std::defer_lock);
  if (!lock.try_lock_for(timeout)) return std::unexpected(timed_out());
  if (shared->connection) {
    PulseConnection::Lock loop(*shared->connection);
    if (shared->connection->ready()) return shared->connection;
  }
  // A lost connection goes once nobody holds it any more (its streams have ended).
  auto made = PulseConnection::connect("Kelvo", timeout);
  if (!made) return std::unexpected(std::move(made.error()));
  shared->connection = std::move(*made);
  return shared->connection;
}

}  // namespace kelvo::platform::linux_impl
