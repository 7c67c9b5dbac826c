#pragma once
// Starting the program again in place of this process.
#include <sys/types.h>

#include <string>
#include <vector>

namespace kelvo::platform::linux_impl {

// The program's file as it was when first asked (call it early): once an update has renamed a
// new file over it, /proc/self/exe names the old, deleted one.
const std::string& program_file();

// The processes whose parent is this one, ended ones not yet reaped included.
std::vector<pid_t> child_processes();

// Reaps, each as it ends, the child processes that an earlier image of this process left: a
// restart replaces the image but keeps the process and its children (the old web engine's
// processes, which end once the old image is gone). Call it first thing, before this image
// starts a child of its own; the default main context does the reaping.
void reap_children_of_earlier_image();

// Replaces this process with the program file run with `argv` (the whole command line; the
// program file alone when empty). Returns only when that fails, with the reason.
std::string exec_program(const std::vector<std::string>& argv);

}  // namespace kelvo::platform::linux_impl
