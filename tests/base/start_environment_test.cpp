#include "base/start_environment.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

namespace kelvo::base {
namespace {

std::set<std::string> kept_entries() {
  std::set<std::string> entries;
  for (char* const* entry = start_environment(); *entry; ++entry) entries.insert(*entry);
  return entries;
}

// In a test program started afresh with the startup-notification variables set: the environment
// it was started with holds all else it was given, and nothing set in it since.
[[noreturn]] void look_at_the_kept_environment() {
  ::setenv("KELVO_SET_LATER", "1", 1);
  ::setenv("HOME", "/changed", 1);
  const std::set<std::string> kept = kept_entries();
  const bool given = kept.contains("KELVO_GIVEN=yes") && kept.contains("HOME=/given");
  const bool left_out = !kept.contains("DESKTOP_STARTUP_ID=this-start") &&
                        !kept.contains("XDG_ACTIVATION_TOKEN=this-start");
  const bool unchanged = !kept.contains("KELVO_SET_LATER=1") && !kept.contains("HOME=/changed");
  std::fprintf(stderr, "given %d, left out %d, unchanged %d\n", given, left_out, unchanged);
  std::_Exit(given && left_out && unchanged ? 0 : 1);
}

TEST(StartEnvironment, IsWhatTheProgramWasStartedWithButItsOwnStartNotice) {
  // The death-test child is this program started again, with this environment.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
  ::setenv("KELVO_GIVEN", "yes", 1);
  ::setenv("HOME", "/given", 1);
  ::setenv("DESKTOP_STARTUP_ID", "this-start", 1);
  ::setenv("XDG_ACTIVATION_TOKEN", "this-start", 1);
  EXPECT_EXIT(look_at_the_kept_environment(), ::testing::ExitedWithCode(0),
              "given 1, left out 1, unchanged 1");
  for (const char* name : {"KELVO_GIVEN", "DESKTOP_STARTUP_ID", "XDG_ACTIVATION_TOKEN"})
    ::unsetenv(name);
  ::setenv("HOME", home.c_str(), 1);
}

}  // namespace
}  // namespace kelvo::base
