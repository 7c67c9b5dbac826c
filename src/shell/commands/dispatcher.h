#pragma once
// The command dispatcher: every page command by name, run by its kind.
#include <span>
#include <string_view>
#include <variant>

#include "platform/shell_host.h"
#include "shell/commands/args.h"

namespace kelvo::app {
struct App;
}

namespace kelvo::shell::commands {

enum class Kind {
  Async,  // a new task reads the arguments, runs the work and answers
  Sync,   // read, run and answered on the main thread inside the dispatcher (a LaterWork body
          // answers on the main thread once its blocking part is done)
};

using Work = platform::CommandResult (*)(app::App& app, const Args& args);
// A body that answers through `respond` itself, later and on the main thread: it hands its
// blocking part (a credential-store call) to the blocking pool instead of waiting for it, so
// the main loop keeps running meanwhile.
using LaterWork = void (*)(app::App& app, const Args& args, platform::Responder respond);
// What a command runs: a body whose result is the answer, or one that answers later itself.
using Body = std::variant<Work, LaterWork>;

struct Command {
  std::string_view name;
  Kind kind;
  Body body;
};

// Every command, in table order.
std::span<const Command> command_table();

// Runs `command` by its kind and answers the page. A body that throws is logged at Error with
// the command's name and answered with base::kUnexpectedFailure.
void run_command(app::App& app, const Command& command, platform::Invocation invocation);
// Matches the name exactly and runs the command; false (nothing answered) for an unknown name.
bool invoke_handler(app::App& app, platform::Invocation invocation);

// Results of no value.
inline platform::CommandResult unit() { return platform::Reply(nlohmann::ordered_json(nullptr)); }

}  // namespace kelvo::shell::commands
