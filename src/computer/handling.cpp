#include "computer/handling.h"

#include <chrono>
#include <future>
#include <memory>
#include <optional>

#include <fmt/format.h>

#include "app/app.h"
#include "app/app_state.h"
#include "base/log.h"
#include "computer/approval.h"
#include "computer/computer.h"
#include "computer/device.h"
#include "computer/media.h"
#include "computer/run_task.h"
#include "computer/task_texts.h"
#include "computer/tools/outcome.h"
#include "computer/tools/time_limit.h"

namespace kelvo::computer {
namespace {

constexpr std::string_view kGateRefusal = "This computer doesn't allow reading files.";
constexpr std::string_view kNulRefusal =
    "This task contains a NUL character, which can't be shown as it would run. Nothing was run.";

bool gate_passes(const server::Prefs& prefs, std::string_view kind) {
  return prefs.computer_access && (!needs_data_access(kind) || prefs.data_access);
}

// ": {error}" when the outcome has one.
std::string error_suffix(const TaskOutcome& outcome) {
  return outcome.error.empty() ? std::string() : ": " + outcome.error;
}

enum class Answer { Approved, Declined, NoAnswer };

// Stores the wait for `request` (named by `token`) in the slot and then sends the request, so
// that a view that comes up after the event went out finds it there; brings the main window
// forward, notifies and waits until `deadline`, which the pages count down to.
Answer ask_user(app::App& app, const server::DeviceTask& task, const std::string& token,
                const nlohmann::ordered_json& request,
                std::chrono::steady_clock::time_point deadline) {
  Computer& computer = *app.computer;
  auto [reply, wait] = approval_channel();
  // A wait stored before is replaced; dropping it closes its channel, which ends that wait.
  std::optional<PendingApproval> replaced;
  computer.pending_approval.with([&](std::optional<PendingApproval>& pending) {
    replaced = std::exchange(pending, PendingApproval{token, task.id, std::move(reply), request});
  });
  replaced.reset();
  request_approval(app, request);

  push_activity(app, new_activity_record(task, "waiting"));
  // Windows are the main thread's: the call is posted there.
  app.services.host.post_to_main([&app] { app.sink.show_main_window(app); });
  // Showing a notification is a call to the desktop's service, which may take its own time-out
  // to answer; it runs beside the wait, which has begun and ends when the pages say it does.
  app.runtime.spawn_blocking(
      [&app, title = fmt::format("{} wants to use this computer", app::agent_name(*app.state)),
       body = fmt::format("{}: {}", task_title(task.kind), task_detail(task))] {
        if (auto shown = app.services.notifications.show(title, body); !shown)
          log::warn(log::kComputer, "computer approval notification: {}", shown.error());
      });

  const std::optional<bool> answer = wait.wait_until(deadline);
  // Only this wait's own entry is cleared: a newer task's wait may have taken the slot. Its
  // channel has answered or timed out, so closing it under the lock wakes nobody.
  computer.pending_approval.with([&](std::optional<PendingApproval>& pending) {
    if (pending && pending->token == token) pending.reset();
  });
  if (!answer) return Answer::NoAnswer;
  return *answer ? Answer::Approved : Answer::Declined;
}

// The tool of an approved task. The command runner ends its command at the task's own limit;
// every other tool runs under the tools' limit on a thread of its own, so that a system call
// that never returns (a hung network folder, a dead mount) cannot hold the task for good.
TaskOutcome run_tool(app::App& app, const server::DeviceTask& task) {
  Computer& computer = *app.computer;
  std::optional<std::filesystem::path> home =
      computer.home_folder ? computer.home_folder() : user_home_folder();
  ToolRunner runner = computer.run_tool ? computer.run_tool : ToolRunner(run_task);
  auto job = [runner, kind = task.kind, args = task.args, home = std::move(home)] {
    return runner(kind, args, home);
  };
  if (task.kind == "run_command") return run_blocking(app, std::move(job));
  return tools::run_within(
      computer.tool_limit,
      [&app](std::function<void()> thread) {
        if (auto started = app.runtime.start_thread(std::move(thread)); !started)
          throw std::runtime_error(started.error());  // the task's outcome tells it
      },
      std::move(job));
}

void handle_media(app::App& app, const TaskPass& pass, const server::DeviceTask& task) {
  if (auto action = parse_media_args(task.args); !action) {
    log::warn(log::kComputer, "media task {} refused: {}", task.id, action.error());
    report_task(pass.client, pass.device_key, task.id, "denied", nullptr, action.error());
    return;
  }
  platform::MediaControl* media = app.computer->media;
  const TaskOutcome outcome =
      run_blocking(app, [media, args = task.args] { return run_media_task(media, args); });
  const std::string_view status = outcome.ok ? "done" : "failed";
  log::info(log::kComputer, "media task {} {}{}", task.id, status, error_suffix(outcome));
  report_task(pass.client, pass.device_key, task.id, status, &outcome, std::nullopt);
}

}  // namespace

TaskOutcome run_blocking(app::App& app, std::function<TaskOutcome()> job) {
  auto promise = std::make_shared<std::promise<TaskOutcome>>();
  std::future<TaskOutcome> result = promise->get_future();
  app.runtime.spawn_blocking([promise, job = std::move(job)] {
    try {
      promise->set_value(job());
    } catch (...) {
      promise->set_exception(std::current_exception());
    }
  });
  try {
    return result.get();
  } catch (const std::exception& failure) {
    return tools::could_not_run(failure.what());
  } catch (...) {
    return tools::could_not_run("an unknown failure");
  }
}

void handle_task(app::App& app, const TaskPass& pass, const server::DeviceTask& task) {
  Computer& computer = *app.computer;
  if (computer.generation.load() != pass.generation) return;
  const server::Prefs first = app::prefs_snapshot(*app.state);
  log::info(log::kComputer, "task {} ({}) received", task.id, task.kind);
  auto report = [&](std::string_view status, const TaskOutcome* outcome,
                    std::optional<std::string> error) {
    return report_task(pass.client, pass.device_key, task.id, status, outcome, std::move(error));
  };

  if (task.kind == "media") return handle_media(app, pass, task);

  if (!gate_passes(first, task.kind)) {
    push_activity(app, new_activity_record(task, "blocked"));
    report("denied", nullptr, std::string(kGateRefusal));
    return;
  }

  // Refused before anything shows it, as the gate refuses: a NUL would end the command or path
  // where it stands, and the card would show the text without it.
  if (holds_nul(task)) {
    log::warn(log::kComputer, "task {} refused: {}", task.id, kNulRefusal);
    push_activity(app, new_activity_record(task, "blocked"));
    report("denied", nullptr, std::string(kNulRefusal));
    return;
  }

  const bool automatic = task.kind == "system_info" && first.auto_approve_checks;
  const ApprovalDeadline deadline = approval_deadline(computer.approval_timeout);
  const std::string token = new_approval_token();
  const nlohmann::ordered_json request = approval_payload(task, automatic, deadline.unix_ms, token);
  if (automatic) {
    request_approval(app, request);
    push_activity(app, new_activity_record(task, "running"));
  } else {
    const Answer answer = ask_user(app, task, token, request, deadline.wait_ends);
    log::info(log::kComputer, "task {}: {}", task.id,
              answer == Answer::Approved   ? "approved"
              : answer == Answer::Declined ? "declined"
                                           : "no answer");
    if (answer == Answer::Declined) {
      set_activity_status(computer, task.id, "denied");
      app.services.host.emit("computer-activity", nullptr);
      emit_computer_task(app, task.id, "denied", "Declined");
      report("denied", nullptr, std::nullopt);
      return;
    }
    if (answer == Answer::NoAnswer) {
      set_activity_status(computer, task.id, "timed out");
      app.services.host.emit("computer-activity", nullptr);
      emit_computer_task(app, task.id, "timeout", "Timed out \u2014 no answer");
      report("denied", nullptr, std::string("The approval prompt timed out."));
      return;
    }
  }

  if (!gate_passes(app::prefs_snapshot(*app.state), task.kind)) {
    constexpr std::string_view kChanged = "Computer permissions changed.";
    push_activity(app, new_activity_record(task, "blocked"));
    report("denied", nullptr, std::string(kChanged));
    return;
  }
  emit_computer_task(app, task.id, "running", "Running\u2026");
  set_activity_status(computer, task.id, "running");
  if (report("running", nullptr, std::nullopt)) {
    set_activity_status(computer, task.id, "cancelled");
    emit_computer_task(app, task.id, "failed", "This task is no longer active. Nothing was run.");
    return;
  }
  const TaskOutcome outcome = run_tool(app, task);
  const std::string status = outcome.ok ? "done" : "failed";
  log::info(log::kComputer, "task {} {}{}", task.id, status, error_suffix(outcome));
  set_activity_status(computer, task.id, status);
  app.services.host.emit("computer-activity", nullptr);
  emit_computer_task(app, task.id, status, task_summary(outcome));
  report(status, &outcome, std::nullopt);
}

}  // namespace kelvo::computer
