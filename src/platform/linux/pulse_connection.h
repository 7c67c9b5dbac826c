#pragma once
// One connection to the PulseAudio sound server (also served by PipeWire's pulse server): a
// threaded main loop of its own and a context on it. Every wait is bounded, so a sound server
// that is absent or hangs gives an error instead of a hang.
//
// Everything that touches the context or objects made on it (streams, operations) runs with
// the loop locked (`Lock`), except inside callbacks, which the loop thread runs locked already.
// Callbacks need not signal the loop: `wait_for` and `wait_until` are woken by operation state
// changes and by `signal()`, which callbacks that change what a `wait_until` predicate reads
// must call.
#include <pulse/context.h>
#include <pulse/operation.h>
#include <pulse/thread-mainloop.h>

#include <chrono>
#include <expected>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>

#include "platform/audio_failure.h"

namespace kelvo::platform::linux_impl {

// About how long a sound server gets to answer one request.
inline constexpr std::chrono::milliseconds kPulseTimeout{5000};

class PulseConnection {
 public:
  // Starts the loop and connects to the server named by the environment (never starting one),
  // waiting at most `timeout`. The error's text is the server's, such as "Connection refused"
  // (`Failed`) or "Timeout" (`TimedOut`).
  static std::expected<std::unique_ptr<PulseConnection>, AudioFailure> connect(
      const std::string& client_name, std::chrono::milliseconds timeout = kPulseTimeout);
  // Disconnects and stops the loop. Never call it on the loop thread (from a callback).
  ~PulseConnection();
  PulseConnection(const PulseConnection&) = delete;
  PulseConnection& operator=(const PulseConnection&) = delete;

  // The loop locked for this scope (not from inside a callback: the loop thread holds it).
  class Lock {
   public:
    explicit Lock(PulseConnection& connection);
    ~Lock();
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

   private:
    pa_threaded_mainloop* loop_;
  };

  pa_threaded_mainloop* loop() const { return loop_; }
  pa_context* context() const { return context_; }

  // With the loop locked: waits until `op` has finished, at most `timeout`, then releases it.
  // False when it was cancelled, the connection failed or the time ran out (the operation is
  // then cancelled, so its callback will not run later). A null `op` is false at once.
  bool wait_for(pa_operation* op, std::chrono::milliseconds timeout = kPulseTimeout);
  // The same for several operations under one bound: true only when every one has finished
  // (a null one counts as failed); all are released.
  bool wait_for_all(std::initializer_list<pa_operation*> ops,
                    std::chrono::milliseconds timeout = kPulseTimeout);
  // With the loop locked: waits until `done()` holds, at most `timeout`; false on time-out or
  // when the connection failed first.
  bool wait_until(const std::function<bool()>& done,
                  std::chrono::milliseconds timeout = kPulseTimeout);
  // Wakes the waits; for callbacks on the loop thread.
  void signal() const;
  // Whether the context is still connected and ready.
  bool ready() const;
  // The text of the context's last error.
  std::string last_error() const;
  // Why a wait above gave false: `TimedOut` ("Timeout") while the connection is still ready,
  // else `Failed` with the context's last error.
  AudioFailure unanswered() const;

 private:
  PulseConnection() = default;

  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  bool running_ = false;
};

// The one connection of the program that device questions (lists, defaults, configurations)
// and playback share: made when first needed, and made again when it was lost. A caller waits
// at most `timeout`, also while another caller is making it; the error as for `connect`. It is
// never destroyed (streams on it may outlive main).
std::expected<std::shared_ptr<PulseConnection>, AudioFailure> shared_pulse_connection(
    std::chrono::milliseconds timeout = kPulseTimeout);

}  // namespace kelvo::platform::linux_impl
