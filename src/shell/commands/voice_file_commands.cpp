// The voice files command: download, verify and install the speech engine and model.
#include "app/app.h"
#include "shell/commands/bodies.h"
#include "shell/voice_download.h"

namespace kelvo::shell::commands {

platform::CommandResult prepare_voice(app::App& app, const Args&) {
  if (auto error = shell::prepare_voice(app)) return std::unexpected(std::move(*error));
  return unit();
}

}  // namespace kelvo::shell::commands
