#pragma once
// The application handle: the platform services, the runtime and the managed state objects,
// one each for the whole run. Objects built by set-up are null until set-up builds them. The
// parts of the layers above (the meetings, the computer state) are only declared here: who
// uses one includes its header.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/app_state.h"
#include "app/appearance_cache.h"
#include "app/managed_flags.h"
#include "app/part.h"
#include "app/runtime.h"
#include "app/shell_sink.h"
#include "app/signed_in.h"
#include "app/tray_state.h"
#include "app/updater_setup.h"
#include "app/voice_files_setup.h"
#include "app/voice_handle.h"
#include "platform/audio_host.h"
#include "platform/audio_output.h"
#include "platform/autostart.h"
#include "platform/browser.h"
#include "platform/credential_store.h"
#include "platform/folders.h"
#include "platform/global_shortcuts.h"
#include "platform/media_control.h"
#include "platform/notifications.h"
#include "platform/priority_broker.h"
#include "platform/shell_host.h"
#include "platform/tray.h"
#include "server/api/api_client.h"

namespace kelvo::context {
struct AppContext;
}
namespace kelvo::voice {
struct Meetings;
}
namespace kelvo::computer {
struct Computer;
}

namespace kelvo::app {

struct Services {
  platform::ShellHost& host;
  platform::CredentialStore& credentials;
  platform::Folders& folders;
  platform::Browser& browser;
  platform::Tray& tray;
  platform::GlobalShortcuts& shortcuts;
  platform::Autostart& autostart;
  platform::Notifications& notifications;
  std::shared_ptr<platform::AudioOutput> audio_output;  // none: no audio output at all
  // Raises the voice thread's priority when the process may not; none: nobody does.
  platform::PriorityBroker* priority_broker = nullptr;
  platform::MediaControl* media_control = nullptr;  // none: the media tasks have no player
  // The sound server's devices and captures. It outlives every capture thread: the process
  // ends without destroying the handle.
  std::shared_ptr<platform::AudioHost> audio_host;
};

// Waits and periods that tests shorten.
struct Timing {
  std::chrono::milliseconds wake_retry{5000};
  std::chrono::milliseconds briefs_period{300'000};
  std::chrono::milliseconds agent_name_period{600'000};
  // How often a shortcut another program holds is tried again.
  std::chrono::milliseconds shortcut_retry{10'000};
  std::chrono::milliseconds silent_reply{
      4000};  // how long a voice reply without audio shows as spoken
  std::function<std::chrono::system_clock::time_point()> clock = [] {
    return std::chrono::system_clock::now();
  };  // the wall clock of the brief cursor
  // The monotonic clock of the program's uptime.
  std::function<std::chrono::steady_clock::time_point()> steady = [] {
    return std::chrono::steady_clock::now();
  };
  // A wait that is the behaviour (a reply without audio shown as spoken for its time).
  std::function<void(std::chrono::milliseconds)> pause = [](std::chrono::milliseconds time) {
    std::this_thread::sleep_for(time);
  };
  server::Timeouts api;  // the agent-server requests' time-outs
};

struct App {
  App(Services services, Runtime& runtime, std::vector<std::string> args)
      : services(std::move(services)), runtime(runtime), args(std::move(args)) {}
  App(const App&) = delete;
  App& operator=(const App&) = delete;
  ~App() {
    if (voice) end_voice(*voice);
  }

  Services services;  // the audio output is handed to the player by set-up
  Runtime& runtime;
  const std::vector<std::string> args;  // the process arguments after the program name
  const context::AppContext* context = nullptr;
  Timing timing;
  VoiceFilesSetup voice_files;
  ShellSink sink;  // filled in by the shell before anything runs

  // Registered by run.
  Greeting greeting;
  NativePresence presence;
  Updates updates;
  ShortcutRetry shortcut_retry;
  UpdaterSetup updater;

  // Built by setup_app.
  std::optional<std::chrono::steady_clock::time_point> start_instant;
  std::unique_ptr<AppState> state;
  Part<voice::Meetings> meetings;
  Part<computer::Computer> computer;
  std::optional<Voice> voice;
  std::unique_ptr<TrayMeetingItem> tray_meeting;
  std::unique_ptr<TrayListenItem> tray_listen;
  std::unique_ptr<TrayModes> tray_modes;  // main thread only
  TrayHost tray_host;

  // Downloaded appearance files, for the whole run (cleared when a session ends).
  AppearanceCache appearance_cache;
};

}  // namespace kelvo::app
