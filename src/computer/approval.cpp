#include "computer/approval.h"

#include <chrono>

#include "app/app.h"
#include "base/rfc3339.h"
#include "computer/risk.h"
#include "computer/task_texts.h"
#include "server/requests/ids.h"

namespace kelvo::computer {

ActivityRecord new_activity_record(const server::DeviceTask& task, std::string status) {
  const auto now =
      std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
  return ActivityRecord{task.id,     task.kind,         task_detail(task),
                        task.reason, std::move(status), base::format_rfc3339_micros(now)};
}

ApprovalDeadline approval_deadline(std::chrono::milliseconds timeout) {
  // The wall clock first, and rounded down: the pages' deadline is never later than the wait's.
  const auto wall = std::chrono::system_clock::now();
  const auto steady = std::chrono::steady_clock::now();
  const auto unix_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(wall.time_since_epoch()) + timeout;
  return ApprovalDeadline{steady + timeout, unix_ms.count()};
}

std::string new_approval_token() { return server::new_request_id(); }

nlohmann::ordered_json approval_payload(const server::DeviceTask& task, bool automatic,
                                        std::int64_t deadline_ms, std::string_view token) {
  const std::string detail = task_detail(task);
  nlohmann::ordered_json risky = nullptr;
  if (task.kind == "run_command") {
    if (const auto message = risk_message(detail)) risky = std::string(*message);
  }
  bool admin = false;
  if (task.args.is_object()) {
    if (const auto it = task.args.find("admin"); it != task.args.end() && it->is_boolean())
      admin = it->get<bool>();
  }
  return {{"admin", admin},
          {"auto", automatic},
          {"deadline_ms", deadline_ms},
          {"detail", detail},
          {"id", task.id},
          {"kind", task.kind},
          {"reason", task.reason},
          {"risky", risky},
          {"timeout_ms", kApprovalTimeoutMs},
          {"title", task_title(task.kind)},
          {"token", token}};
}

void request_approval(app::App& app, const nlohmann::ordered_json& request) {
  app.services.host.emit("computer-approval", request);
}

void emit_computer_task(app::App& app, std::string_view task_id, std::string_view state,
                        std::string_view summary) {
  app.services.host.emit(
      "computer-task",
      nlohmann::ordered_json{{"id", task_id}, {"state", state}, {"summary", summary}});
}

}  // namespace kelvo::computer
