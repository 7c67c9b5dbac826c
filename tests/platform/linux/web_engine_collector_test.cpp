#include "platform/linux/web_engine_collector.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <cstdlib>
#include <string>

namespace kelvo::platform::linux_impl {
namespace {

class WebEngineCollector : public ::testing::Test {
 protected:
  void SetUp() override { unsetenv(kCollectorMarkersVariable); }
  void TearDown() override { unsetenv(kCollectorMarkersVariable); }
  static std::string markers() {
    const char* value = std::getenv(kCollectorMarkersVariable);
    return value ? value : "(unset)";
  }
};

TEST_F(WebEngineCollector, MarksWithTwoThreadsOrOnePerUsableCore) {
  const struct {
    int cores;
    const char* markers;
  } cases[] = {{8, "2"}, {2, "2"}, {1, "1"}, {0, "1"}};
  for (const auto& c : cases) {
    unsetenv(kCollectorMarkersVariable);
    few_collector_markers(c.cores);
    EXPECT_EQ(markers(), c.markers) << c.cores << " usable cores";
  }
}

TEST_F(WebEngineCollector, AChoiceInTheEnvironmentStands) {
  setenv(kCollectorMarkersVariable, "6", 1);
  few_collector_markers(8);
  EXPECT_EQ(markers(), "6");
}

TEST_F(WebEngineCollector, CountsTheCoresOfTheAffinity) {
  cpu_set_t before;
  ASSERT_EQ(sched_getaffinity(0, sizeof(before), &before), 0);
  cpu_set_t one;
  CPU_ZERO(&one);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &before)) {
      CPU_SET(cpu, &one);
      break;
    }
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof(one), &one), 0);
  const int counted = usable_cores();
  ASSERT_EQ(sched_setaffinity(0, sizeof(before), &before), 0);
  EXPECT_EQ(counted, 1);
  EXPECT_EQ(usable_cores(), CPU_COUNT(&before));
}

}  // namespace
}  // namespace kelvo::platform::linux_impl
