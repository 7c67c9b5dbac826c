#pragma once
// What the voice and computer sides tell the shell, which sits above them: the shell fills
// these in (shell::connect_shell) when it builds the application, before anything runs.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/voice_status.h"

namespace kelvo::app {

struct App;

struct ShellSink {
  // Ends the session: the stored sign-in, the session, the conversation; tells the pages.
  std::function<void(App&)> end_session;
  // The voice thread's rest state changed: mirrored in AppState, the tray and the voice status.
  std::function<void(App&, RestState)> set_rest_state;
  // The microphone's problem, none when it works: into the voice status.
  std::function<void(App&, std::optional<std::string>)> set_mic_problem;
  // `recording` is true while a meeting records or saves.
  std::function<void(App&, bool recording)> show_meeting_in_tray;
  // The read-aloud job's state, to every window.
  std::function<void(App&, std::string_view state)> emit_read_aloud;
  std::function<void(App&)> show_main_window;
};

}  // namespace kelvo::app
