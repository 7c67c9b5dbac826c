#pragma once
// An application on headless doubles (shell host, tray, shortcuts, launch at log-in) with its
// AppState and a voice handle whose commands the test reads, for the tray-side tests.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app.h"
#include "context/app_context.h"
#include "support/test_app.h"
#include "voice/voice.h"

namespace kelvo::testing {

// A 64 x 64 picture of one colour.
platform::Image solid_picture(std::uint8_t r, std::uint8_t g, std::uint8_t b);

// The context set-up reads: the three windows (all marked visible) and, unless told
// otherwise, a default window icon.
context::AppContext tray_test_context(bool with_icon = true);

// The app of TestApp, with the tray-side configuration and, when `built`, the AppState (signed
// in or not), the meeting state and a voice handle that set-up would make.
struct TrayFixture : TestApp {
  explicit TrayFixture(bool built = true, std::vector<std::string> args = {});

  void sign_in();
  // The voice commands sent so far, taken off the channel.
  std::vector<voice::VoiceCommand> voice_commands();
};

}  // namespace kelvo::testing
