// The meeting commands of the pages: start and stop the meeting notes.
#include "app/app.h"
#include "shell/commands/bodies.h"
#include "voice/meeting_control.h"
#include "voice/voice.h"

namespace kelvo::shell::commands {

platform::CommandResult start_meeting(app::App& app, const Args& args) {
  auto title = args.optional_text("title");
  if (!title) return std::unexpected(title.error());
  auto started = voice::start_meeting_recording(app, std::move(*title));
  if (!started) return std::unexpected(started.error());
  return platform::Reply(voice::to_json(*started));
}

platform::CommandResult stop_meeting(app::App& app, const Args&) {
  return platform::Reply(voice::to_json(voice::stop_meeting_recording(app)));
}

}  // namespace kelvo::shell::commands
