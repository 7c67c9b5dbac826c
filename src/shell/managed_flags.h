#pragma once
// The small managed state objects registered by run: Greeting, NativePresence and Updates.
#include <atomic>
#include <chrono>
#include <mutex>

#include "shell/character_state.h"

namespace kelvo::shell {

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
};

}  // namespace kelvo::shell
