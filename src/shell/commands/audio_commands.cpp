#include "shell/commands/bodies.h"

#include "app/app.h"
#include "voice/audio_devices.h"

namespace kelvo::shell::commands {

// The device lists for the settings page, as a task of its own so that a sound server that does
// not answer holds up nothing else; a system without a sound server gives empty lists.
platform::CommandResult audio_devices(app::App& app, const Args&) {
  auto devices = voice::list_audio_devices(*app.services.audio_host);
  if (!devices) return std::unexpected(std::move(devices.error()));
  return platform::Reply(voice::to_json(*devices));
}

}  // namespace kelvo::shell::commands
