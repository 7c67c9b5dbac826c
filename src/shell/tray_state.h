#pragma once
// Handles of the tray menu items that other parts of the program change.
#include <memory>
#include <utility>
#include <vector>

#include "platform/tray.h"
#include "voice/voice_mode.h"

namespace kelvo::shell {

// The three voice-mode check items: (push, mode_push), (wake, mode_wake), (handsfree, mode_handsfree).
struct TrayModes {
  std::vector<std::pair<voice::VoiceMode, std::shared_ptr<platform::TrayMenuItem>>> items;
};

struct TrayListenItem {
  std::shared_ptr<platform::TrayMenuItem> item;
};

struct TrayMeetingItem {
  std::shared_ptr<platform::TrayMenuItem> item;
};

}  // namespace kelvo::shell
