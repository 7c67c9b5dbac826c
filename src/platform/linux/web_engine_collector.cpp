#include "platform/linux/web_engine_collector.h"

#include <sched.h>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace kelvo::platform::linux_impl {

int usable_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) != 0) return 1;
  return std::max(1, CPU_COUNT(&set));
}

void few_collector_markers(int cores) {
  const int markers = std::clamp(cores, 1, kCollectorMarkers);
  setenv(kCollectorMarkersVariable, std::to_string(markers).c_str(), /*overwrite=*/0);
}

}  // namespace kelvo::platform::linux_impl
