#pragma once
// An application on headless doubles (shell host, tray, shortcuts, launch at log-in) with its
// AppState and a voice handle whose commands the test reads, for the tray-side tests.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "context/app_context.h"
#include "platform/fake/fake_autostart.h"
#include "platform/fake/fake_global_shortcuts.h"
#include "platform/fake/fake_shell_host.h"
#include "platform/fake/fake_tray.h"
#include "platform/fake/fixed_folders.h"
#include "platform/fake/memory_credential_store.h"
#include "shell/app.h"

namespace kelvo::testing {

// A 64 x 64 picture of one colour.
platform::Image solid_picture(std::uint8_t r, std::uint8_t g, std::uint8_t b);

// The context set-up reads: the three windows (all marked visible) and, unless told
// otherwise, a default window icon.
context::AppContext tray_test_context(bool with_icon = true);

struct TrayFixture {
  // `built`: also build AppState (signed in or not) and a voice handle, as set-up would.
  explicit TrayFixture(bool built = true, std::vector<std::string> args = {});
  ~TrayFixture();

  void sign_in();
  // The voice commands sent so far, taken off the channel.
  std::vector<voice::VoiceCommand> voice_commands();

  std::filesystem::path dir;
  shell::Runtime runtime;  // first, so that it goes last
  platform::fake::FakeShellHost host;
  platform::fake::MemoryCredentialStore credentials;
  platform::fake::FixedFolders folders;
  platform::fake::FakeTray tray;
  platform::fake::FakeGlobalShortcuts shortcuts;
  platform::fake::FakeAutostart autostart;
  context::AppContext context;
  shell::App app;
};

}  // namespace kelvo::testing
