// Voice commands: the voice status, the voice mode and stopping what is spoken.
#include "shell/app.h"
#include "shell/commands/bodies.h"
#include "shell/voice_settings.h"

namespace kelvo::shell::commands {

platform::CommandResult voice_status(App& app, const Args&) {
  refresh_voice_status(app);
  return platform::Reply(to_json(app.state->voice_status_cache.get()));
}

platform::CommandResult choose_voice_mode(App& app, const Args& args) {
  auto mode = args.voice_mode("mode");
  if (!mode) return std::unexpected(mode.error());
  set_voice_mode(app, *mode);
  return unit();
}

// Stops whatever is spoken and cancels a voice turn in progress. Nothing is read aloud outside
// the player yet, so there is no read-aloud job to report as stopped.
platform::CommandResult stop_speaking(App& app, const Args&) {
  if (app.voice) {
    voice::stop_playback(*app.voice->player);
    voice::send_voice_command(*app.voice, voice::command::StopSpeaking{});
  }
  return unit();
}

}  // namespace kelvo::shell::commands
