#include "base/start_environment.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

extern char** environ;

namespace kelvo::base {
namespace {

// Written once, before the program's own code runs, and only read after that.
char** kept = nullptr;

bool announces_this_start(std::string_view entry) {
  return entry.starts_with("DESKTOP_STARTUP_ID=") || entry.starts_with("XDG_ACTIVATION_TOKEN=");
}

// Runs before the constructors of the libraries and of the program, so nothing has changed the
// environment yet; the C library's own `environ` is not set this early, so the entries come as
// the argument. Copied, since the C library changes the array it is given in place.
void keep_start_environment(int, char**, char** envp) {
  std::size_t count = 0;
  while (envp && envp[count]) ++count;
  kept = static_cast<char**>(std::calloc(count + 1, sizeof(char*)));
  if (!kept) return;
  std::size_t at = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (announces_this_start(envp[i])) continue;
    if (char* copy = ::strdup(envp[i])) kept[at++] = copy;
  }
}

[[gnu::used, gnu::section(".preinit_array")]] void (*keep)(int, char**,
                                                           char**) = keep_start_environment;

}  // namespace

char* const* start_environment() { return kept ? kept : environ; }

}  // namespace kelvo::base
