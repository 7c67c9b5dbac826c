#pragma once
// The command runner: one bash command under a time limit, its output read through pipes, or
// the same command with administrator rights through pkexec.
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
  left_running,   // the command could not be stopped from here
};

struct CommandRun {
  std::string stdout_text;
  std::string stderr_text;
  std::size_t dropped_characters = 0;     // beyond what the readers held
  std::optional<std::int32_t> exit_code;  // a death by signal n counts as 128 + n
  bool timed_out = false;
  LimitEnd limit_end = LimitEnd::stopped;
};

// Starts argv[0] (found on PATH) in a process group of its own, stdin from /dev/null, no other
// descriptor inherited, and waits for it under the limit. Once it has exited, what is left of
// its group (a background child holding the output) is given a short grace for the pipes and
// then killed; at the limit the whole group is killed. The error is "Couldn't start the
// command: ...".
std::expected<CommandRun, std::string> run_with_timeout(const std::vector<std::string>& argv,
                                                        int limit_s);

// The shell that commands run in: bash without its start-up files.
std::vector<std::string> bash_argv(std::string_view command);

TaskOutcome command_outcome(const CommandRun& run, int limit_s);
std::string join_output(std::string_view output, std::string_view errors);
// At most 60000 Unicode scalar values, then a note of how many were cut; `dropped` counts
// characters never held.
std::string truncate_output(std::string_view text, std::size_t dropped = 0);

// The tool: the normal path, or run_elevated when admin is asked for.
TaskOutcome run_command(const CommandArgs& args);
// `elevator` is the program (and its arguments) that runs a program with administrator rights:
// pkexec, or a stand-in in tests. Under it a small bash wrapper runs the command in a group of
// its own, ends that group at the limit, and reports on its standard input (a socket) that it
// started and how the command ended, so that the elevation tool's own refusal is told from the
// command's exit code.
TaskOutcome run_elevated(std::string_view command, int limit_s,
                         const std::vector<std::string>& elevator = {"pkexec"});

}  // namespace kelvo::computer::tools
