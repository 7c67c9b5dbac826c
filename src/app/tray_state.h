#pragma once
// Handles of the tray menu items that other parts of the program change.
#include <atomic>
#include <memory>
#include <utility>
#include <vector>

#include "platform/tray.h"
#include "server/voice_mode.h"

namespace kelvo::app {

// The three voice-mode check items: (push, mode_push), (wake, mode_wake), (handsfree,
// mode_handsfree).
struct TrayModes {
  std::vector<std::pair<server::VoiceMode, std::shared_ptr<platform::TrayMenuItem>>> items;
};

struct TrayListenItem {
  std::shared_ptr<platform::TrayMenuItem> item;
};

struct TrayMeetingItem {
  std::shared_ptr<platform::TrayMenuItem> item;
};

// Whether the desktop shows the tray icon. Until the tray says otherwise it is taken to be there,
// so closing the main window hides it.
struct TrayHost {
  std::atomic<bool> known{false};
  std::atomic<bool> present{true};
};

}  // namespace kelvo::app
