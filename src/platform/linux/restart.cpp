#include "platform/linux/restart.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace kelvo::platform::linux_impl {

const std::string& program_file() {
  static const std::string path = [] {
    std::error_code error;
    const auto file = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string("/proc/self/exe") : file.string();
  }();
  return path;
}

std::string exec_program(const std::vector<std::string>& argv) {
  std::vector<char*> raw;
  for (const auto& a : argv) raw.push_back(const_cast<char*>(a.c_str()));
  if (raw.empty()) raw.push_back(const_cast<char*>(program_file().c_str()));
  raw.push_back(nullptr);
  ::execv(program_file().c_str(), raw.data());
  return std::strerror(errno);
}

}  // namespace kelvo::platform::linux_impl
