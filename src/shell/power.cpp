#include "shell/power.h"

#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "shell/log.h"

namespace kelvo::shell {
namespace {

// Timer slack in nanoseconds: 1 is the smallest the kernel accepts (0 means "reset").
constexpr unsigned long kTimerSlackNs = 1;
// A raised priority for the voice thread, within what an unprivileged process may ask.
constexpr int kVoiceNice = -5;

bool set_timer_slack() { return prctl(PR_SET_TIMERSLACK, kTimerSlackNs, 0, 0, 0) == 0; }

}  // namespace

void opt_out_process_throttling() {
  if (!set_timer_slack())
    log::warn(log::kPower, "power throttling opt-out failed: {}", std::strerror(errno));
}

void opt_out_thread_throttling() {
  if (!set_timer_slack())
    log::warn(log::kPower, "thread throttling opt-out failed: {}", std::strerror(errno));
  const auto tid = static_cast<id_t>(syscall(SYS_gettid));
  if (setpriority(PRIO_PROCESS, tid, kVoiceNice) != 0)
    log::warn(log::kPower, "thread priority failed: {}", std::strerror(errno));
}

}  // namespace kelvo::shell
