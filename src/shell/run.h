#pragma once
// The process entry's one operation: registers the hooks, builds the configuration on a thread
// with an 8 MiB stack, builds the application and runs its event loop.
#include <string>
#include <vector>

#include "app/app.h"

namespace kelvo::shell {

// Returns the process exit code once the event loop ends; never returns on a fatal failure.
int run(app::Services services, std::vector<std::string> args);

// Runs `fn` on a new thread with an 8 MiB stack and waits for it; false when the thread
// cannot be created.
bool run_on_big_stack(void (*fn)(void*), void* data);

}  // namespace kelvo::shell
