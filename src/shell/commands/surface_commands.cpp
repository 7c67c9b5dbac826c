// The small command bodies of the command surface itself.
#include "shell/app.h"
#include "shell/commands/bodies.h"

namespace kelvo::shell::commands {

platform::CommandResult new_conversation(App& app, const Args&) {
  (void)clear_conversation(*app.state);
  return unit();
}

platform::CommandResult meeting_state(App& app, const Args&) {
  return platform::Reply(voice::to_json(voice::meeting_snapshot(*app.meetings)));
}

}  // namespace kelvo::shell::commands
