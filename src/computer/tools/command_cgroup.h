#pragma once
// A cgroup of its own for one run of the command runner, where this program may make one (below
// its own cgroup in the unified hierarchy): the supervisor is put in it as it starts, before the
// command runs, so that all the command starts is born inside it, and nothing can leave it by a
// session of its own or by its parent's end. The kernel ends all of it at once (cgroup.kill),
// whatever user a process of it runs as, and tells whether anything of it is left.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>

namespace kelvo::computer::tools {

class CommandCgroup {
 public:
  // A new cgroup for one run; none where this program may not make one.
  static std::optional<CommandCgroup> make();
  CommandCgroup(CommandCgroup&& other) noexcept;
  CommandCgroup& operator=(CommandCgroup&&) = delete;
  CommandCgroup(const CommandCgroup&) = delete;
  ~CommandCgroup();  // removes it, once it is empty

  // Moves the process (all of its threads) into it; false when it can't.
  bool add(pid_t pid) const;
  // Kills all of it; true once nothing of it is left, within `grace`.
  bool end(std::chrono::milliseconds grace) const;

 private:
  explicit CommandCgroup(std::filesystem::path folder) : folder_(std::move(folder)) {}
  bool populated() const;

  std::filesystem::path folder_;
};

// The cgroup of each run is made where it can be unless this says no (tests of the runner
// without one).
void use_command_cgroups(bool use);

}  // namespace kelvo::computer::tools
