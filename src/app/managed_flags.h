#pragma once
// The small managed state objects registered by run: Greeting, NativePresence and Updates.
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
