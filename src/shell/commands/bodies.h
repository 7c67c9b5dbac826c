#pragma once
// The command bodies, one declaration per command, defined in the file of their family.
#include "shell/commands/dispatcher.h"

namespace kelvo::shell::commands {

// prefs_commands.cpp
platform::CommandResult get_prefs(app::App& app, const Args& args);
platform::CommandResult set_prefs(app::App& app, const Args& args);
platform::CommandResult shortcut_note(app::App& app, const Args& args);
platform::CommandResult ask_shortcut_again(app::App& app, const Args& args);
// account_commands.cpp
platform::CommandResult sign_in(app::App& app, const Args& args);
platform::CommandResult open_signup(app::App& app, const Args& args);
void sign_out(app::App& app, const Args& args, platform::Responder respond);
platform::CommandResult session(app::App& app, const Args& args);
platform::CommandResult default_server(app::App& app, const Args& args);
platform::CommandResult open_url(app::App& app, const Args& args);
void reset_computer(app::App& app, const Args& args, platform::Responder respond);
// chat_commands.cpp
platform::CommandResult chat(app::App& app, const Args& args);
platform::CommandResult confirm(app::App& app, const Args& args);
platform::CommandResult regenerate_reply(app::App& app, const Args& args);
platform::CommandResult interrupt_chat(app::App& app, const Args& args);
platform::CommandResult decline(app::App& app, const Args& args);
platform::CommandResult stop_run(app::App& app, const Args& args);
platform::CommandResult conversations(app::App& app, const Args& args);
platform::CommandResult select_conversation(app::App& app, const Args& args);
// voice_commands.cpp
platform::CommandResult voice_status(app::App& app, const Args& args);
platform::CommandResult choose_voice_mode(app::App& app, const Args& args);
platform::CommandResult start_listening(app::App& app, const Args& args);
platform::CommandResult mic_test(app::App& app, const Args& args);
// audio_commands.cpp
platform::CommandResult audio_devices(app::App& app, const Args& args);
// voice_file_commands.cpp
platform::CommandResult prepare_voice(app::App& app, const Args& args);
// surface_commands.cpp
platform::CommandResult new_conversation(app::App& app, const Args& args);
platform::CommandResult cancel_listening(app::App& app, const Args& args);
platform::CommandResult meeting_state(app::App& app, const Args& args);
// meeting_commands.cpp
platform::CommandResult start_meeting(app::App& app, const Args& args);
platform::CommandResult stop_meeting(app::App& app, const Args& args);
// computer_commands.cpp
platform::CommandResult computer_activity(app::App& app, const Args& args);
platform::CommandResult pending_approval(app::App& app, const Args& args);
platform::CommandResult approve_task(app::App& app, const Args& args);
platform::CommandResult deny_task(app::App& app, const Args& args);
// presence_commands.cpp
platform::CommandResult set_native_presence(app::App& app, const Args& args);
// greeting_commands.cpp
platform::CommandResult greeting_ready(app::App& app, const Args& args);
platform::CommandResult finish_greeting(app::App& app, const Args& args);
// brief_commands.cpp
platform::CommandResult latest_briefs(app::App& app, const Args& args);
platform::CommandResult news_later(app::App& app, const Args& args);
// settings_commands.cpp
platform::CommandResult user_info(app::App& app, const Args& args);
platform::CommandResult get_languages(app::App& app, const Args& args);
platform::CommandResult set_languages(app::App& app, const Args& args);
platform::CommandResult voice_options(app::App& app, const Args& args);
platform::CommandResult save_voice(app::App& app, const Args& args);
platform::CommandResult preview_voice(app::App& app, const Args& args);
// read_aloud_commands.cpp
platform::CommandResult speak_text(app::App& app, const Args& args);
platform::CommandResult stop_speaking(app::App& app, const Args& args);
platform::CommandResult pause_speaking(app::App& app, const Args& args);
platform::CommandResult resume_speaking(app::App& app, const Args& args);
// appearance_commands.cpp
platform::CommandResult appearance(app::App& app, const Args& args);
platform::CommandResult appearance_icon(app::App& app, const Args& args);
platform::CommandResult appearance_file(app::App& app, const Args& args);
// update_commands.cpp
platform::CommandResult check_update(app::App& app, const Args& args);
platform::CommandResult install_update(app::App& app, const Args& args);

}  // namespace kelvo::shell::commands
