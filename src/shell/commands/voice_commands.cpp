// Voice commands: the voice status, the voice mode, listening and the microphone test.
#include "app/app.h"
#include "shell/account.h"
#include "shell/commands/bodies.h"
#include "shell/voice_settings.h"
#include "voice/voice.h"

namespace kelvo::shell::commands {

platform::CommandResult voice_status(app::App& app, const Args&) {
  refresh_voice_status(app);
  return platform::Reply(to_json(app.state->voice_status_cache.get()));
}

platform::CommandResult choose_voice_mode(app::App& app, const Args& args) {
  auto mode = args.voice_mode("mode");
  if (!mode) return std::unexpected(mode.error());
  set_voice_mode(app, *mode);
  return unit();
}

// The mic button: only signed in, since what is heard goes to the agent server.
platform::CommandResult start_listening(app::App& app, const Args&) {
  if (auto client = signed_in_client(app); !client) return std::unexpected(client.error());
  if (app.voice) voice::send_voice_command(*app.voice, voice::command::StartListening{});
  return unit();
}

platform::CommandResult mic_test(app::App& app, const Args& args) {
  auto on = args.flag("on");
  if (!on) return std::unexpected(on.error());
  if (app.voice) voice::send_voice_command(*app.voice, voice::command::MicTest{*on});
  return unit();
}

}  // namespace kelvo::shell::commands
