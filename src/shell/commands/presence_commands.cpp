// The presence command of the main page.
#include "app/app.h"
#include "shell/commands/bodies.h"
#include "shell/native_presence.h"
#include "shell/windows.h"

namespace kelvo::shell::commands {

platform::CommandResult set_native_presence(app::App& app, const Args& args) {
  auto state = args.character_state("state");
  if (!state) return std::unexpected(state.error());
  auto reduced_motion = args.flag("reducedMotion");
  if (!reduced_motion) return std::unexpected(reduced_motion.error());
  // Only the main window reports presence; the other windows keep theirs to themselves.
  if (args.window() == kMainWindow) (void)record_presence(app.presence, *state, *reduced_motion);
  return unit();
}

}  // namespace kelvo::shell::commands
