#include "computer/tools/time_limit.h"

#include <exception>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "computer/tools/outcome.h"

namespace kelvo::computer::tools {
namespace {

class SteadyClock final : public LimitClock {
 public:
  bool wait(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
            std::chrono::steady_clock::duration limit,
            const std::function<bool()>& ready) override {
    return cv.wait_for(lock, limit, ready);
  }
};

// One run, shared by the caller and the work's thread.
struct Call {
  std::mutex mu;
  std::condition_variable cv;
  std::optional<TaskOutcome> result;  // under mu
  bool abandoned = false;             // under mu: the caller stopped waiting
};

TaskOutcome guarded(const std::function<TaskOutcome()>& work) {
  try {
    return work();
  } catch (const std::exception& failure) {
    return could_not_run(failure.what());
  } catch (...) {
    return could_not_run("an unknown failure");
  }
}

}  // namespace

LimitClock& steady_limit_clock() {
  static SteadyClock clock;
  return clock;
}

TaskOutcome run_within(const TimeLimit& limit, const ThreadStart& start,
                       std::function<TaskOutcome()> work) {
  // A place is taken in the same step that finds one free, so calls made at once never pass
  // the bound together.
  std::size_t taken = limit.running->load();
  do {
    if (taken >= kMaxOverdue)
      return outcome_error(
          "Kelvo is still waiting for the system to finish earlier tasks, so it didn't start "
          "this one. Try again later.");
  } while (!limit.running->compare_exchange_weak(taken, taken + 1));
  auto call = std::make_shared<Call>();
  try {
    start([call, running = limit.running, work = std::move(work)] {
      TaskOutcome outcome = guarded(work);
      std::lock_guard lock(call->mu);
      running->fetch_sub(1);
      if (call->abandoned) return;
      call->result = std::move(outcome);
      call->cv.notify_all();
    });
  } catch (const std::exception& failure) {
    limit.running->fetch_sub(1);
    return could_not_run(failure.what());
  }
  LimitClock& clock = limit.clock != nullptr ? *limit.clock : steady_limit_clock();
  std::unique_lock lock(call->mu);
  if (clock.wait(lock, call->cv, limit.limit, [&] { return call->result.has_value(); }))
    return std::move(*call->result);
  call->abandoned = true;
  return outcome_error(
      fmt::format("Timed out after {}s; the system did not answer in time.", limit.limit.count()));
}

}  // namespace kelvo::computer::tools
