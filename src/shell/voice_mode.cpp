#include "shell/voice_mode.h"

#include "shell/app.h"

namespace kelvo::shell {

void set_voice_mode(App& app, voice::VoiceMode mode) {
  (void)save_voice_mode(*app.state, mode);
  if (app.voice) voice::send_voice_command(*app.voice, voice::command::SetMode{mode});
  if (app.tray_modes)
    for (const auto& [item_mode, item] : app.tray_modes->items)
      if (item) item->set_checked(item_mode == mode);
  // Still to come with wake-word loading and the voice status: start load_wake_word detached,
  // then refresh_voice_status.
}

}  // namespace kelvo::shell
