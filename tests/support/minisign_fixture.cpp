#include "support/minisign_fixture.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <stdexcept>
#include <vector>

#include "support/temp_dir.h"

extern char** environ;

namespace kelvo::testing {
namespace {

// Runs minisign with `args` (no shell), its output discarded; throws unless it succeeds.
void minisign(std::vector<std::string> args) {
  args.insert(args.begin(), "minisign");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, "minisign", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("minisign could not be started (is it installed?)");
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("minisign failed");
}

}  // namespace

MinisignKey::MinisignKey(const std::filesystem::path& dir, std::string_view name)
    : public_(dir / (std::string(name) + ".pub")), secret_(dir / (std::string(name) + ".key")) {
  minisign({"-G", "-f", "-W", "-p", public_.string(), "-s", secret_.string()});
}

std::string MinisignKey::public_key_file() const { return read_file(public_); }

std::string MinisignKey::public_key_base64() const { return to_base64(public_key_file()); }

std::string MinisignKey::sign(const std::filesystem::path& file, std::string_view trusted_comment,
                              bool legacy) const {
  const std::string out = file.string() + ".minisig";
  std::vector<std::string> args{"-S", "-W",
                                "-s", secret_.string(),
                                "-m", file.string(),
                                "-x", out,
                                "-t", std::string(trusted_comment)};
  if (legacy) args.insert(args.begin() + 1, "-l");
  minisign(args);
  return read_file(out);
}

}  // namespace kelvo::testing
