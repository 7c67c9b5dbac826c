#pragma once
// Runs a piece of a test in a child process that has a mount namespace of its own, with one
// folder or file bound onto another there; nothing is mounted for the rest of the machine.
// As root the namespace needs nothing more; otherwise it comes with a user namespace.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <fmt/format.h>

namespace kelvo::computer::tools {

struct PrivateMountRun {
  std::string skipped;  // why no namespace could be made; empty when the body ran
  std::string result;   // what the body returned
};

namespace private_mount_detail {

inline bool write_text(const char* path, const std::string& text) {
  std::ofstream out(path);
  return static_cast<bool>(out << text << std::flush);
}

// In the child: the namespace and the bind mount, or why not.
inline std::string enter(const std::filesystem::path& source, const std::filesystem::path& target) {
  const uid_t uid = ::geteuid();
  const gid_t gid = ::getegid();
  if (uid == 0) {
    if (::unshare(CLONE_NEWNS) != 0) return fmt::format("unshare: {}", std::strerror(errno));
  } else {
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
      return fmt::format("unshare: {}", std::strerror(errno));
    if (!write_text("/proc/self/setgroups", "deny") ||
        !write_text("/proc/self/uid_map", fmt::format("0 {} 1", uid)) ||
        !write_text("/proc/self/gid_map", fmt::format("0 {} 1", gid)))
      return "no user id map in the new user namespace";
  }
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return fmt::format("making the mounts private: {}", std::strerror(errno));
  if (::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0)
    return fmt::format("bind mount: {}", std::strerror(errno));
  return {};
}

}  // namespace private_mount_detail

// Binds `source` onto `target` (which must exist) in a new mount namespace and runs `body`
// there, in a child process; its text comes back through a pipe.
inline PrivateMountRun with_bind_mount(const std::filesystem::path& source,
                                       const std::filesystem::path& target,
                                       const std::function<std::string()>& body) {
  int channel[2];
  if (::pipe2(channel, O_CLOEXEC) != 0) return {"no pipe", {}};
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(channel[0]);
    ::close(channel[1]);
    return {"no child process", {}};
  }
  if (child == 0) {
    ::close(channel[0]);
    const std::string refused = private_mount_detail::enter(source, target);
    const std::string text = refused.empty() ? "ran:" + body() : "skip:" + refused;
    std::size_t written = 0;
    while (written < text.size()) {
      const ssize_t n = ::write(channel[1], text.data() + written, text.size() - written);
      if (n <= 0) ::_exit(1);
      written += static_cast<std::size_t>(n);
    }
    ::_exit(0);
  }
  ::close(channel[1]);
  std::string text;
  char buffer[4096];
  ssize_t n = 0;
  while ((n = ::read(channel[0], buffer, sizeof buffer)) != 0) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(channel[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return {};  // an empty result: the body did not finish
  if (text.starts_with("skip:")) return {text.substr(5), {}};
  return {{}, text.substr(4)};
}

}  // namespace kelvo::computer::tools
