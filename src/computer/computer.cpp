#include "computer/computer.h"

#include "shell/account.h"
#include "shell/app.h"
#include "base/log.h"

namespace kelvo::computer {

nlohmann::ordered_json to_json(const ActivityRecord& r) {
  return {{"id", r.id},         {"kind", r.kind},     {"detail", r.detail},
          {"reason", r.reason}, {"status", r.status}, {"at", r.at}};
}

void rearm_computer_loop(shell::App& app) {
  Computer& computer = *app.computer;
  computer.generation.fetch_add(1);
  computer.last_check_in.set(std::nullopt);
  const bool signed_in = shell::signed_in_client(app).has_value();
  const bool access = shell::prefs_snapshot(*app.state).computer_access;
  log::info(log::kComputer, "computer access: {} (signed in: {})",
            access ? "on" : "off, media control only", signed_in);
  // The check-in and task long-poll (computer_loop) start here for the new generation once the
  // computer-task side is built; until then no loop runs and no task is taken.
}

std::vector<ActivityRecord> activity_snapshot(Computer& computer) {
  return computer.activity.get();
}

void answer_approval(shell::App& app, const std::string& task_id, bool approved) {
  std::function<void(bool)> answer;
  app.computer->pending_approval.with([&](std::optional<PendingApproval>& pending) {
    if (pending && pending->task_id == task_id) {
      answer = std::move(pending->answer);
      pending.reset();
    }
  });
  if (answer) answer(approved);
}

}  // namespace kelvo::computer
