// The splash page's two greeting commands; both act only for the splash window.
#include "app/app.h"
#include "shell/commands/bodies.h"
#include "shell/greeting.h"
#include "shell/windows.h"

namespace kelvo::shell::commands {

platform::CommandResult greeting_ready(app::App& app, const Args& args) {
  shell::greeting_ready(app, args.window());
  return unit();
}

platform::CommandResult finish_greeting(app::App& app, const Args& args) {
  if (args.window() == kSplashWindow) shell::finish_greeting(app);
  return unit();
}

}  // namespace kelvo::shell::commands
