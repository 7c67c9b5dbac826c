#include "app/power.h"

#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include "base/log.h"
#include "platform/priority_broker.h"

namespace kelvo::app {
namespace {

// Timer slack in nanoseconds: 1 is the smallest the kernel accepts (0 means "reset").
constexpr unsigned long kTimerSlackNs = 1;
// The voice thread's nice level. Only a privileged process may lower its own nice value (an
// unprivileged user's RLIMIT_NICE is usually 0), so the broker is asked when the system says no.
constexpr int kVoiceNice = -5;

// The errno of the process entry's timer-slack request; -1 while none was made.
constexpr int kNotRequested = -1;
std::atomic<int> g_slack_error{kNotRequested};

int set_timer_slack() { return prctl(PR_SET_TIMERSLACK, kTimerSlackNs, 0, 0, 0) == 0 ? 0 : errno; }

}  // namespace

void set_process_timer_slack() { g_slack_error.store(set_timer_slack()); }

void opt_out_process_throttling() {
  int error = g_slack_error.load();
  if (error == kNotRequested) error = set_timer_slack();
  if (error != 0)
    log::warn(log::kPower, "power throttling opt-out failed: {}", std::strerror(error));
}

void opt_out_thread_throttling(platform::PriorityBroker* broker) {
  if (const int error = set_timer_slack(); error != 0)
    log::warn(log::kPower, "thread throttling opt-out failed: {}", std::strerror(error));
  const auto tid = static_cast<id_t>(syscall(SYS_gettid));
  if (setpriority(PRIO_PROCESS, tid, kVoiceNice) == 0) return;
  const std::string refused = std::strerror(errno);
  if (!broker) {
    log::warn(log::kPower, "thread priority failed: {}", refused);
    return;
  }
  if (auto granted = broker->make_thread_high_priority(tid, kVoiceNice); !granted)
    log::warn(log::kPower, "thread priority failed: {}; {}", refused, granted.error());
}

}  // namespace kelvo::app
