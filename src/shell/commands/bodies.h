#pragma once
// The command bodies, one declaration per command, defined in the file of their family.
#include "shell/commands/dispatcher.h"

namespace kelvo::shell::commands {

// prefs_commands.cpp
platform::CommandResult get_prefs(App& app, const Args& args);
platform::CommandResult set_prefs(App& app, const Args& args);
platform::CommandResult shortcut_note(App& app, const Args& args);
platform::CommandResult ask_shortcut_again(App& app, const Args& args);
// account_commands.cpp
platform::CommandResult sign_in(App& app, const Args& args);
platform::CommandResult open_signup(App& app, const Args& args);
void sign_out(App& app, const Args& args, platform::Responder respond);
platform::CommandResult session(App& app, const Args& args);
platform::CommandResult default_server(App& app, const Args& args);
platform::CommandResult open_url(App& app, const Args& args);
void reset_computer(App& app, const Args& args, platform::Responder respond);
// chat_commands.cpp
platform::CommandResult chat(App& app, const Args& args);
platform::CommandResult confirm(App& app, const Args& args);
platform::CommandResult regenerate_reply(App& app, const Args& args);
platform::CommandResult interrupt_chat(App& app, const Args& args);
platform::CommandResult decline(App& app, const Args& args);
platform::CommandResult stop_run(App& app, const Args& args);
platform::CommandResult conversations(App& app, const Args& args);
platform::CommandResult select_conversation(App& app, const Args& args);
// voice_commands.cpp
platform::CommandResult voice_status(App& app, const Args& args);
platform::CommandResult choose_voice_mode(App& app, const Args& args);
platform::CommandResult start_listening(App& app, const Args& args);
platform::CommandResult mic_test(App& app, const Args& args);
// audio_commands.cpp
platform::CommandResult audio_devices(App& app, const Args& args);
// voice_file_commands.cpp
platform::CommandResult prepare_voice(App& app, const Args& args);
// surface_commands.cpp
platform::CommandResult new_conversation(App& app, const Args& args);
platform::CommandResult cancel_listening(App& app, const Args& args);
platform::CommandResult meeting_state(App& app, const Args& args);
// meeting_commands.cpp
platform::CommandResult start_meeting(App& app, const Args& args);
platform::CommandResult stop_meeting(App& app, const Args& args);
// computer_commands.cpp
platform::CommandResult computer_activity(App& app, const Args& args);
platform::CommandResult approve_task(App& app, const Args& args);
platform::CommandResult deny_task(App& app, const Args& args);
// presence_commands.cpp
platform::CommandResult set_native_presence(App& app, const Args& args);
// greeting_commands.cpp
platform::CommandResult greeting_ready(App& app, const Args& args);
platform::CommandResult finish_greeting(App& app, const Args& args);
// brief_commands.cpp
platform::CommandResult latest_briefs(App& app, const Args& args);
platform::CommandResult news_later(App& app, const Args& args);
// settings_commands.cpp
platform::CommandResult user_info(App& app, const Args& args);
platform::CommandResult get_languages(App& app, const Args& args);
platform::CommandResult set_languages(App& app, const Args& args);
platform::CommandResult voice_options(App& app, const Args& args);
platform::CommandResult save_voice(App& app, const Args& args);
platform::CommandResult preview_voice(App& app, const Args& args);
// read_aloud_commands.cpp
platform::CommandResult speak_text(App& app, const Args& args);
platform::CommandResult stop_speaking(App& app, const Args& args);
platform::CommandResult pause_speaking(App& app, const Args& args);
platform::CommandResult resume_speaking(App& app, const Args& args);
// appearance_commands.cpp
platform::CommandResult appearance(App& app, const Args& args);
platform::CommandResult appearance_icon(App& app, const Args& args);
platform::CommandResult appearance_file(App& app, const Args& args);
// update_commands.cpp
platform::CommandResult check_update(App& app, const Args& args);
platform::CommandResult install_update(App& app, const Args& args);

}  // namespace kelvo::shell::commands
