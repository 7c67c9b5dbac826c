#include "platform/linux/restart.h"

#include <glib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/start_environment.h"

namespace kelvo::platform::linux_impl {

const std::string& program_file() {
  static const std::string path = [] {
    std::error_code error;
    const auto file = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string("/proc/self/exe") : file.string();
  }();
  return path;
}

std::vector<pid_t> child_processes() {
  const pid_t self = ::getpid();
  std::vector<pid_t> children;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    // "PID (NAME) STATE PPID ...": the name may hold anything, so read after its last ')'.
    std::ifstream file(entry.path() / "stat");
    std::stringstream text;
    text << file.rdbuf();
    const std::string stat = text.str();
    const auto end = stat.rfind(')');
    if (end == std::string::npos) continue;
    std::istringstream fields(stat.substr(end + 1));
    std::string state;
    long parent = 0;
    if ((fields >> state >> parent) && parent == self)
      children.push_back(static_cast<pid_t>(std::atol(name.c_str())));
  }
  return children;
}

void reap_children_of_earlier_image() {
  for (const pid_t child : child_processes())
    g_child_watch_add(
        static_cast<GPid>(child), [](GPid, gint, gpointer) {}, nullptr);
}

std::string exec_program(const std::vector<std::string>& argv) {
  std::vector<char*> raw;
  for (const auto& a : argv) raw.push_back(const_cast<char*>(a.c_str()));
  if (raw.empty()) raw.push_back(const_cast<char*>(program_file().c_str()));
  raw.push_back(nullptr);
  // The new image starts as this one did, without what this one set for its web processes.
  ::execve(program_file().c_str(), raw.data(), base::start_environment());
  return std::strerror(errno);
}

}  // namespace kelvo::platform::linux_impl
