#pragma once
// The command runner: one bash command under a time limit, its output read through pipes, run by
// the command supervisor as this user or with administrator rights through pkexec.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "computer/tools/outcome.h"

namespace kelvo::computer::tools {

inline constexpr std::size_t kOutputCharacters = 60000;
// What each reader holds of one stream; the rest is drained and only counted.
inline constexpr std::size_t kHeldStreamBytes = 1 << 20;

struct CommandArgs {
  std::string command;  // trimmed; empty: missing
  bool admin = false;
  int timeout_s = 60;  // 1..300
};

// `command` a string (trimmed), `admin` exactly true, `timeout_s` a non-negative integer
// (clamped to 1..300, else 60).
CommandArgs read_command_args(const nlohmann::json& args);

// How a run that reached its time limit ended.
enum class LimitEnd {
  stopped,        // the command was stopped
  prompt_closed,  // the administrator prompt was still open; the command never ran
  left_running,   // the command, or something it started, could not be stopped
};

struct CommandRun {
  std::string stdout_text;
  std::string stderr_text;
  std::size_t dropped_characters = 0;     // beyond what the readers held
  std::optional<std::int32_t> exit_code;  // a death by signal n counts as 128 + n
  bool timed_out = false;
  LimitEnd limit_end = LimitEnd::stopped;
  // The command runner ended before it said how the command ended; the command was then ended
  // from outside, unless `left_running`.
  bool runner_ended = false;
  // With an exit code or a runner that ended: something the command started could not be
  // stopped.
  bool left_running = false;
};

// The shell that commands run in: bash without its start-up files, the command always taken as
// the command (one that starts with "-" is not bash's option).
std::vector<std::string> bash_argv(std::string_view command);

TaskOutcome command_outcome(const CommandRun& run, int limit_s);
std::string join_output(std::string_view output, std::string_view errors);
// At most 60000 Unicode scalar values, then a note of how many were cut; `dropped` counts
// characters never held.
std::string truncate_output(std::string_view text, std::size_t dropped = 0);

// The elevation tool: the system's own, never one found on PATH.
inline constexpr const char* kElevationTool = "/usr/bin/pkexec";

// The tool: the normal path, or run_elevated when admin is asked for.
TaskOutcome run_command(const CommandArgs& args);

// The program that serves as the command supervisor (supervisor.h): this program's own file,
// set once at start-up before any command runs.
void set_supervisor_program(std::string program);

// Runs the command under the supervisor, which `elevator` (a program and its arguments that runs
// a program with administrator rights) starts, or, when it is empty, which runs as this user.
// The supervisor keeps the limit and ends what the command started; the runner gives it a
// margin past the limit, then ends the command with it, and says what could not be ended.
TaskOutcome run_supervised(std::string_view command, int limit_s,
                           const std::vector<std::string>& elevator);
// The administrator path: the supervisor through `elevator`, the system's pkexec or a stand-in
// in tests.
// A refusal of the elevation tool is told from the command's exit code by the supervisor's
// word that it started.
TaskOutcome run_elevated(std::string_view command, int limit_s,
                         const std::vector<std::string>& elevator = {kElevationTool});

}  // namespace kelvo::computer::tools
