// Preference commands.
#include "shell/app.h"
#include "shell/commands/bodies.h"

namespace kelvo::shell::commands {

platform::CommandResult get_prefs(App& app, const Args&) {
  return platform::Reply(server::to_json(prefs_snapshot(*app.state)));
}

}  // namespace kelvo::shell::commands
