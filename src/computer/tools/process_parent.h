#pragma once
// The parent of a process, from /proc/PID/stat, read without the streams of the C++ library:
// the supervisor runs before the libraries' constructors.
#include <sys/types.h>

#include <optional>

namespace kelvo::computer::tools {

// None when the process is gone.
std::optional<pid_t> process_parent(pid_t pid);

}  // namespace kelvo::computer::tools
