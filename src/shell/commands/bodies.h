#pragma once
// The command bodies, one declaration per command, defined in the file of their family.
#include "shell/commands/dispatcher.h"

namespace kelvo::shell::commands {

// prefs_commands.cpp
platform::CommandResult get_prefs(App& app, const Args& args);
// surface_commands.cpp
platform::CommandResult new_conversation(App& app, const Args& args);
// presence_commands.cpp
platform::CommandResult set_native_presence(App& app, const Args& args);
// greeting_commands.cpp
platform::CommandResult greeting_ready(App& app, const Args& args);
platform::CommandResult finish_greeting(App& app, const Args& args);

}  // namespace kelvo::shell::commands
