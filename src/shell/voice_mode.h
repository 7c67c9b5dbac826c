#pragma once
// Switching the voice mode: the one path of the mode items, choose_voice_mode and set_prefs.
#include "voice/voice_mode.h"

namespace kelvo::shell {

struct App;

// Saves the mode, tells the voice thread and ticks only the chosen mode's tray item.
void set_voice_mode(App& app, voice::VoiceMode mode);

}  // namespace kelvo::shell
