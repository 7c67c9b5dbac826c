// The small command bodies of the command surface itself.
#include "app/app.h"
#include "shell/commands/bodies.h"
#include "voice/meetings.h"
#include "voice/voice.h"

namespace kelvo::shell::commands {

platform::CommandResult new_conversation(app::App& app, const Args&) {
  (void)clear_conversation(*app.state);
  return unit();
}

// Ends listening or the voice turn in progress (with `stretch`, only while that stretch goes
// on); no sign-in check.
platform::CommandResult cancel_listening(app::App& app, const Args& args) {
  auto stretch = args.optional_count("stretch");
  if (!stretch) return std::unexpected(stretch.error());
  if (app.voice) voice::send_voice_command(*app.voice, voice::command::CancelListening{*stretch});
  return unit();
}

platform::CommandResult meeting_state(app::App& app, const Args&) {
  return platform::Reply(voice::to_json(voice::meeting_snapshot(*app.meetings)));
}

}  // namespace kelvo::shell::commands
