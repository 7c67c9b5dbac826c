#include "computer/tools/process_parent.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "computer/tools/unique_fd.h"

namespace kelvo::computer::tools {

std::optional<pid_t> process_parent(pid_t pid) {
  char path[32];
  std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  const UniqueFd file(::open(path, O_RDONLY | O_CLOEXEC));
  std::string text;
  char buffer[512];
  ssize_t n = 0;
  while (file && (n = ::read(file.get(), buffer, sizeof buffer)) > 0)
    text.append(buffer, static_cast<std::size_t>(n));
  // After the name, which may hold anything: the state, then the parent's id.
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  char state = 0;
  long parent = 0;
  if (std::sscanf(text.c_str() + close + 1, " %c %ld", &state, &parent) != 2) return std::nullopt;
  return static_cast<pid_t>(parent);
}

}  // namespace kelvo::computer::tools
