// Read-aloud and playback control.
#include "app/app.h"
#include "shell/commands/bodies.h"
#include "shell/read_aloud.h"

namespace kelvo::shell::commands {

platform::CommandResult speak_text(app::App& app, const Args& args) {
  auto text = args.text("text");
  if (!text) return std::unexpected(text.error());
  if (auto spoken = shell::speak_text(app, *text); !spoken) return std::unexpected(spoken.error());
  return unit();
}

platform::CommandResult stop_speaking(app::App& app, const Args& args) {
  auto stretch = args.optional_count("stretch");
  if (!stretch) return std::unexpected(stretch.error());
  shell::stop_speaking(app, *stretch);
  return unit();
}

platform::CommandResult pause_speaking(app::App& app, const Args&) {
  shell::pause_speaking(app);
  return unit();
}

platform::CommandResult resume_speaking(app::App& app, const Args&) {
  shell::resume_speaking(app);
  return unit();
}

}  // namespace kelvo::shell::commands
