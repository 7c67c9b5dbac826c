#include "computer/tools/command_cgroup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "computer/tools/child_process.h"
#include "computer/tools/unique_fd.h"

namespace kelvo::computer::tools {
namespace {

namespace fs = std::filesystem;

constexpr auto kEmptyPoll = std::chrono::milliseconds(10);

std::atomic<bool> cgroups_used{true};

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool write_text(const fs::path& path, std::string_view text) {
  const UniqueFd file(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
  if (!file) return false;
  return ::write(file.get(), text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

// Where the unified hierarchy is mounted with its root in view: the mount point.
std::optional<fs::path> unified_mount() {
  std::istringstream lines(read_text("/proc/self/mountinfo"));
  for (std::string line; std::getline(lines, line);) {
    // id parent major:minor root mount-point options [optional fields] - type source options
    const std::size_t dash = line.find(" - ");
    if (dash == std::string::npos || !line.substr(dash + 3).starts_with("cgroup2 ")) continue;
    std::istringstream fields(line.substr(0, dash));
    std::string id, parent, device, root, point;
    if (fields >> id >> parent >> device >> root >> point && root == "/" &&
        point.find('\\') == std::string::npos)
      return fs::path(point);
  }
  return std::nullopt;
}

// This program's own cgroup in the unified hierarchy, when it may make one below it.
std::optional<fs::path> own_cgroup() {
  const std::optional<fs::path> mount = unified_mount();
  if (!mount) return std::nullopt;
  std::istringstream lines(read_text("/proc/self/cgroup"));
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with("0::/")) continue;
    const fs::path folder = *mount / line.substr(4);
    if (::access(folder.c_str(), W_OK) != 0 ||
        ::access((folder / "cgroup.procs").c_str(), W_OK) != 0)
      return std::nullopt;
    return folder;
  }
  return std::nullopt;
}

}  // namespace

void use_command_cgroups(bool use) { cgroups_used.store(use); }

std::optional<CommandCgroup> CommandCgroup::make() {
  if (!cgroups_used.load()) return std::nullopt;
  const std::optional<fs::path> parent = own_cgroup();
  if (!parent) return std::nullopt;
  static std::atomic<unsigned> runs{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path folder =
        *parent / fmt::format("kelvo-command-{}-{}", ::getpid(), runs.fetch_add(1));
    if (::mkdir(folder.c_str(), 0755) == 0) {
      CommandCgroup made(folder);
      // A kernel without cgroup.kill can't end it at once: no use.
      if (::access((folder / "cgroup.kill").c_str(), W_OK) != 0) return std::nullopt;
      return made;
    }
    if (errno != EEXIST) return std::nullopt;
  }
  return std::nullopt;
}

CommandCgroup::CommandCgroup(CommandCgroup&& other) noexcept
    : folder_(std::exchange(other.folder_, {})) {}

CommandCgroup::~CommandCgroup() {
  if (!folder_.empty()) ::rmdir(folder_.c_str());
}

bool CommandCgroup::add(pid_t pid) const {
  return write_text(folder_ / "cgroup.procs", std::to_string(pid));
}

bool CommandCgroup::populated() const {
  const std::string events = read_text(folder_ / "cgroup.events");
  return events.empty() || events.find("populated 0") == std::string::npos;
}

bool CommandCgroup::end(std::chrono::milliseconds grace) const {
  if (!populated()) return true;
  const auto until = ProcessClock::now() + grace;
  while (true) {
    write_text(folder_ / "cgroup.kill", "1");
    if (!populated()) return true;
    if (ProcessClock::now() >= until) return false;
    std::this_thread::sleep_for(kEmptyPoll);
  }
}

}  // namespace kelvo::computer::tools
