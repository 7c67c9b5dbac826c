#include "shell/commands/bodies.h"
#include "voice/audio_devices.h"

namespace kelvo::shell::commands {

// The device lists for the settings page; a system without a sound server gives empty lists.
platform::CommandResult audio_devices(App&, const Args&) {
  return platform::Reply(voice::to_json(voice::list_audio_devices()));
}

}  // namespace kelvo::shell::commands
