#include "app/power.h"

#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>

#include "platform/fake/fake_priority_broker.h"
#include "support/log_capture.h"

namespace kelvo::shell {
namespace {

using platform::fake::FakePriorityBroker;

// Drops CAP_SYS_NICE from the calling thread's effective set (the kernel keeps capabilities
// per thread), so that it may lower its nice value only as far as RLIMIT_NICE allows.
bool drop_sys_nice() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2]{};
  if (syscall(SYS_capget, &header, data) != 0) return false;
  data[CAP_SYS_NICE / 32].effective &= ~(1u << (CAP_SYS_NICE % 32));
  return syscall(SYS_capset, &header, data) == 0;
}

// nice -5 needs an RLIMIT_NICE of at least 25 without the capability.
bool rlimit_allows_raise() {
  rlimit limit{};
  return getrlimit(RLIMIT_NICE, &limit) == 0 && limit.rlim_cur >= 25;
}

struct ThreadRun {
  long thread_id = 0;
  int nice = 0;
};

// Runs opt_out_thread_throttling with `broker` on a new thread, with or without the right to
// raise its own priority.
ThreadRun opt_out_on_thread(bool may_raise, platform::PriorityBroker* broker) {
  ThreadRun run;
  std::thread([&] {
    if (!may_raise && !drop_sys_nice()) {
      ADD_FAILURE() << "couldn't drop CAP_SYS_NICE";
      return;
    }
    run.thread_id = syscall(SYS_gettid);
    app::opt_out_thread_throttling(broker);
    errno = 0;
    run.nice = getpriority(PRIO_PROCESS, static_cast<id_t>(run.thread_id));
  }).join();
  return run;
}

struct BrokerCase {
  const char* name;
  bool installed;
  std::optional<std::string> refusal;
  std::optional<std::string> warning;  // the one Warn line, if any
};

TEST(ThreadThrottling, AsksTheBrokerWhenTheSystemRefusesAndWarnsWhenBothDo) {
  if (rlimit_allows_raise()) GTEST_SKIP() << "RLIMIT_NICE lets every thread raise its priority";
  const BrokerCase cases[] = {
      {"granted", true, std::nullopt, std::nullopt},
      {"refused", true, "RealtimeKit: not allowed",
       "thread priority failed: Permission denied; RealtimeKit: not allowed"},
      {"no broker", false, std::nullopt, "thread priority failed: Permission denied"},
  };
  auto& log = testing::LogCapture::instance();
  for (const BrokerCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakePriorityBroker broker;
    broker.refuse_with(c.refusal);
    log.clear();
    const ThreadRun run = opt_out_on_thread(false, c.installed ? &broker : nullptr);

    if (c.installed) {
      ASSERT_EQ(broker.requests().size(), 1u);
      EXPECT_EQ(broker.requests()[0],
                (FakePriorityBroker::Request{static_cast<std::uint64_t>(run.thread_id), -5}));
    }
    std::vector<std::string> warnings;
    for (const auto& r : log.records())
      if (r.target == log::kPower) warnings.push_back(r.message);
    if (c.warning)
      EXPECT_EQ(warnings, std::vector<std::string>{*c.warning});
    else
      EXPECT_TRUE(warnings.empty()) << warnings.front();
  }
}

TEST(ThreadThrottling, RaisesItselfWhereAllowedWithoutTheBroker) {
  FakePriorityBroker broker;
  const ThreadRun run = opt_out_on_thread(true, &broker);
  if (run.nice != -5) GTEST_SKIP() << "this process may not raise a thread's priority";
  EXPECT_TRUE(broker.requests().empty());
}

}  // namespace
}  // namespace kelvo::shell
