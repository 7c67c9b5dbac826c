// The small command bodies of the command surface itself.
#include "shell/app.h"
#include "shell/commands/bodies.h"

namespace kelvo::shell::commands {

platform::CommandResult new_conversation(App& app, const Args&) {
  (void)clear_conversation(*app.state);
  return unit();
}

}  // namespace kelvo::shell::commands
