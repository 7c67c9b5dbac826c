#pragma once
// The small managed state objects registered by run: Greeting, NativePresence, Updates and the
// global-shortcut service's ShortcutRetry.
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>

#include "app/character_state.h"

namespace kelvo::app {

// Set while the greeting is pending.
struct Greeting {
  std::atomic<bool> pending{false};
};

// Set while an update is being installed.
struct Updates {
  std::atomic<bool> busy{false};
};

// Whether the shell will try again, after a while, to take the keys of a shortcut another
// program holds (main thread only), and the timer that waits for it: by default the runtime's
// (tests run it themselves).
struct ShortcutRetry {
  bool scheduled = false;
  std::function<void(std::chrono::milliseconds, std::function<void()>)> after;
};

// What the main page reports of the assistant's presence, drawn in the tray.
struct NativePresence {
  std::mutex mu;
  bool reduced_motion = true;
  CharacterState state = CharacterState::Idle;
  std::chrono::steady_clock::time_point changed = std::chrono::steady_clock::now();
  // Called after a report changed `state`, outside the lock: wakes the tray drawing.
  std::function<void()> on_state_change;
};

}  // namespace kelvo::app
