#include "shell/commands/dispatcher.h"

#include <fmt/format.h>

#include "app/app.h"
#include "base/catch_all.h"
#include "shell/commands/bodies.h"

namespace kelvo::shell::commands {
namespace {

constexpr Kind A = Kind::Async;
constexpr Kind S = Kind::Sync;

const Command kCommands[] = {
    {"chat", A, chat},
    {"interrupt_chat", A, interrupt_chat},
    {"stop_run", A, stop_run},
    {"conversations", A, conversations},
    {"select_conversation", A, select_conversation},
    {"confirm", A, confirm},
    {"decline", A, decline},
    {"regenerate_reply", A, regenerate_reply},
    {"appearance_icon", A, appearance_icon},
    {"appearance_file", A, appearance_file},
    {"appearance", A, appearance},
    {"check_update", A, check_update},
    {"install_update", A, install_update},
    {"sign_in", A, sign_in},
    {"speak_text", A, speak_text},
    {"user_info", A, user_info},
    {"get_languages", A, get_languages},
    {"set_languages", A, set_languages},
    {"voice_options", A, voice_options},
    {"save_voice", A, save_voice},
    {"preview_voice", A, preview_voice},
    {"prepare_voice", A, prepare_voice},
    {"news_later", A, news_later},
    {"start_meeting", A, start_meeting},
    {"sign_out", S, sign_out},
    {"open_signup", S, open_signup},
    {"open_url", S, open_url},
    {"get_prefs", S, get_prefs},
    {"set_prefs", S, set_prefs},
    {"shortcut_note", S, shortcut_note},
    {"ask_shortcut_again", S, ask_shortcut_again},
    {"voice_status", S, voice_status},
    {"choose_voice_mode", S, choose_voice_mode},
    {"start_listening", S, start_listening},
    {"cancel_listening", S, cancel_listening},
    {"mic_test", S, mic_test},
    {"audio_devices", A, audio_devices},
    {"stop_speaking", S, stop_speaking},
    {"pause_speaking", S, pause_speaking},
    {"resume_speaking", S, resume_speaking},
    {"latest_briefs", S, latest_briefs},
    {"stop_meeting", S, stop_meeting},
    {"meeting_state", S, meeting_state},
    {"computer_activity", S, computer_activity},
    {"pending_approval", S, pending_approval},
    {"approve_task", S, approve_task},
    {"deny_task", S, deny_task},
    {"session", S, session},
    {"default_server", S, default_server},
    {"reset_computer", S, reset_computer},
    {"new_conversation", S, new_conversation},
    {"set_native_presence", S, set_native_presence},
    {"greeting_ready", S, greeting_ready},
    {"finish_greeting", S, finish_greeting},
};

// A body that throws is logged with the command's name and the page gets our one text for it.
void run(app::App& app, const Command& command, const platform::Invocation& invocation) {
  platform::CommandResult result = std::unexpected(std::string(base::kUnexpectedFailure));
  bool answers_later = false;
  base::catch_all(fmt::format("command {}", command.name), [&] {
    Args args(command.name, invocation.args, invocation.window, &invocation.repeated_keys);
    if (const LaterWork* later = std::get_if<LaterWork>(&command.body)) {
      (*later)(app, args, invocation.respond);
      answers_later = true;
    } else {
      result = std::get<Work>(command.body)(app, args);
    }
  });
  // A body that answers later has handed on the responder, unless it threw before doing so.
  if (!answers_later) invocation.respond(std::move(result));
}

}  // namespace

std::span<const Command> command_table() { return kCommands; }

void run_command(app::App& app, const Command& command, platform::Invocation invocation) {
  if (command.kind == Kind::Async) {
    app.runtime.spawn(
        [&app, command, invocation = std::move(invocation)] { run(app, command, invocation); });
  } else {
    run(app, command, invocation);
  }
}

bool invoke_handler(app::App& app, platform::Invocation invocation) {
  const Command* found = nullptr;
  for (const Command& c : kCommands)
    if (c.name == invocation.name) found = &c;
  if (!found) return false;
  run_command(app, *found, std::move(invocation));
  return true;
}

}  // namespace kelvo::shell::commands
