#include <sys/utsname.h>

#include <gtest/gtest.h>

#include "kelvo/settings.h"
#include "shell/updates.h"

namespace kelvo::shell {
namespace {

using std::chrono::system_clock;
using namespace std::chrono_literals;

// The processor this runs on, as the kernel names it (x86_64, aarch64): the build's own.
std::string machine() {
  utsname names{};
  return uname(&names) == 0 ? names.machine : "";
}

TEST(UpdateFeed, AddressNamesThisBuildAndTheMinute) {
  // The feed's host is the one deployment setting; the rest of the address is fixed.
  const std::string prefix = "https://" + std::string(settings::kUpdateHost) +
                             "/storage/v1/object/public/kelvo-releases/desktop/updates/linux-" +
                             machine() + ".json?check=";
  const system_clock::time_point day = system_clock::time_point(std::chrono::days(20'000));
  EXPECT_EQ(update_feed_url(day + 59s + 999ms), prefix + "28800000");
  EXPECT_EQ(update_feed_url(day + 60s), prefix + "28800001");
  EXPECT_EQ(update_feed_url(system_clock::time_point()), prefix + "0");
  EXPECT_EQ(update_feed_url(system_clock::time_point() - 90s), prefix + "0");
}

}  // namespace
}  // namespace kelvo::shell
