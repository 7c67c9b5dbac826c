#pragma once
// A whole application on headless fakes: a temporary data and log folder, the fake shell,
// the in-memory credential store, a real runtime (whose threads the test may refuse or hold),
// the system's sound server (none in unit tests) and the real configuration.
#include <optional>
#include <string>
#include <vector>

#include "app/app.h"
#include "computer/computer.h"
#include "context/app_context.h"
#include "platform/fake/fake_autostart.h"
#include "platform/fake/fake_browser.h"
#include "platform/fake/fake_global_shortcuts.h"
#include "platform/fake/fake_notifications.h"
#include "platform/fake/fake_shell_host.h"
#include "platform/fake/fake_tray.h"
#include "platform/fake/fixed_folders.h"
#include "platform/fake/memory_credential_store.h"
#include "shell/updates.h"
#include "shell/voice_download.h"
#include "support/temp_dir.h"
#include "support/thread_gate.h"
#include "voice/meetings.h"
#include "voice/voice.h"

namespace kelvo::testing {

struct TestAppOptions {
  std::vector<std::string> args{};
  bool data_folder = true;
  bool log_folder = true;
  std::shared_ptr<platform::AudioOutput> audio_output{};  // none: no audio output
  std::shared_ptr<platform::AudioHost> audio_host{};      // none: the system's sound server
};

class TestApp {
 public:
  explicit TestApp(TestAppOptions options = {});
  ~TestApp();  // lets the tasks still running finish before the app goes
  // Installs the dispatcher and window hooks and runs set-up; the error of set-up, if any.
  std::optional<std::string> setup();

  std::filesystem::path data_dir() const { return dir / "data"; }

  TempDir dir;
  platform::fake::FakeShellHost host;
  platform::fake::MemoryCredentialStore credentials;
  platform::fake::FixedFolders folders;
  platform::fake::FakeBrowser browser;
  platform::fake::FakeTray tray;
  platform::fake::FakeGlobalShortcuts shortcuts;
  platform::fake::FakeAutostart autostart;
  platform::fake::FakeNotifications notifications;
  std::shared_ptr<ThreadGate> threads = ThreadGate::make();  // every thread of the runtime
  app::Runtime runtime;
  context::AppContext context;
  app::App app;
};

}  // namespace kelvo::testing
