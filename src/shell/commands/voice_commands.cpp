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

}  // namespace kelvo::shell::commands
