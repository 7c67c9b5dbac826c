#pragma once
// Starting the program again in place of this process.
#include <string>
#include <vector>

namespace kelvo::platform::linux_impl {

// The program's file as it was when first asked (call it early): once an update has renamed a
// new file over it, /proc/self/exe names the old, deleted one.
const std::string& program_file();

// Replaces this process with the program file run with `argv` (the whole command line; the
// program file alone when empty). Returns only when that fails, with the reason.
std::string exec_program(const std::vector<std::string>& argv);

}  // namespace kelvo::platform::linux_impl
