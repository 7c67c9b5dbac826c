#pragma once
// The command supervisor: the process that runs one bash command for the command runner, as
// this user or, started through the elevation tool, as root. It is a child subreaper, so that
// whatever the command starts stays below it even when it leaves the command's process group
// or session; it reaps what ends while the command runs, and it ends all of it before it
// reports. No process of the same user can trace it or take its descriptors. It keeps the time
// limit itself (the runner can't signal a root process) and talks to the runner over the
// socket that is its standard input:
//   supervisor: "started"
//   runner:     the command's environment, each entry ended by a NUL, then a lone NUL; then the
//               seconds the command may take, as `sleep` writes them ("0": it does not run)
//   supervisor: "running G" (the command's process group, said before the command runs), then
//               one of "exit N" (N: the exit code, 128 + n for a death by signal n), "exit N
//               left" (... and something it started could not be ended), "timeout" (all of it
//               was ended at the limit), "timeout left" (something could not be ended), or
//               "failed E" (the command could not be started, errno E; said without
//               "running" when the environment as root could not be made)
// It exits with 0 once it has said one of the last five (or was given no time), with 1 when it
// could not run or the runner went away; a report counts only from a supervisor that exited
// with 0. The command
// runs in a process group of its own, with the environment it was given (as root: only what
// elevated_environment.h keeps of it), /dev/null as input and
// the supervisor's output and error; no other descriptor is inherited. Should the runner go
// away, everything is ended as at the limit.
#include <string_view>

namespace kelvo::computer::tools {

// The program's first argument that makes it the supervisor, the command being the second: of a
// command run as this user, or of one run as root (started through the elevation tool), whose
// environment is the root side's own (elevated_environment.h) whatever the runner sent.
inline constexpr std::string_view kSuperviseFlag = "--supervise-command";
inline constexpr std::string_view kSuperviseElevatedFlag = "--supervise-elevated-command";

// The whole life of the supervisor process; the result is its exit status.
int supervise_command(std::string_view command, bool elevated);

// When `argv` asks for the supervisor, runs it and returns true with its exit status in
// `status`; the entry of every program that can serve as the supervisor calls it first. It uses
// nothing of the C++ library that needs its constructors (no streams), so that it can run
// before them.
bool run_as_supervisor(int argc, char** argv, int& status);

}  // namespace kelvo::computer::tools
