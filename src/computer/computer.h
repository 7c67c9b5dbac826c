#pragma once
// The computer-task state and the operations the shell calls.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/guarded.h"
#include "computer/approval_channel.h"
#include "computer/task_outcome.h"
#include "computer/tools/time_limit.h"
#include "platform/media_control.h"
#include "server/api/api_client.h"
#include "server/records/account.h"

namespace kelvo::app {
struct App;
}

namespace kelvo::computer {

struct ActivityRecord {
  std::string id;
  std::string kind;
  std::string detail;
  std::string reason;
  std::string status;  // "waiting", "running", "done", "failed", "denied", ...
  std::string at;      // UTC, RFC 3339 with six fraction digits and "Z"
  bool operator==(const ActivityRecord&) const = default;
};

nlohmann::ordered_json to_json(const ActivityRecord& record);

// The one approval being waited for. `token` names the request the pages were shown (a task id
// may come twice): an answer counts only with it, and a wait that ends clears the slot only
// while it still holds its own entry. `request` is the request as the pages were sent it, for a
// view that comes up while it waits.
struct PendingApproval {
  std::string token;
  std::string task_id;
  ApprovalReply reply;
  nlohmann::ordered_json request;
};

// The loop's sense of time: the monotonic clock and its waits (tests run them on a made-up clock).
// Without `sleep`, a wait lasts its time or until `stop_computer_loop`.
struct LoopClock {
  std::function<std::chrono::steady_clock::time_point()> now = [] {
    return std::chrono::steady_clock::now();
  };
  std::function<void(std::chrono::seconds)> sleep;
};

// What the handling of one received task is given.
struct TaskPass {
  std::uint64_t generation = 0;
  server::ApiClient client;  // the poll's client, for every report of its tasks
  std::string device_key;
};
using TaskHandler =
    std::function<void(app::App& app, const TaskPass& pass, const server::DeviceTask& task)>;
// Runs one approved task's tool (run_task unless a test puts another in).
using ToolRunner = std::function<TaskOutcome(const std::string& kind, const nlohmann::json& args,
                                             const std::optional<std::filesystem::path>& home)>;

struct Computer {
  base::Guarded<std::vector<ActivityRecord>> activity;  // newest first, at most 10
  std::atomic<std::uint64_t> generation{0};
  base::Guarded<std::optional<PendingApproval>> pending_approval;
  base::Guarded<std::optional<std::chrono::steady_clock::time_point>> last_check_in;

  LoopClock clock;
  TaskHandler handle_task;  // the handling of one task, run to its end before the next
  ToolRunner run_tool;
  std::chrono::milliseconds approval_timeout{110'000};
  // The limit of every tool but the command runner, which ends its command at its own.
  tools::TimeLimit tool_limit;
  platform::MediaControl* media = nullptr;  // media tasks fail without it
  // The user's home folder; none when it cannot be found.
  std::function<std::optional<std::filesystem::path>()> home_folder;

  std::mutex wake_mu;
  std::condition_variable wake;  // ends the loop's waits early when the loop is stopped
};

// Ends every loop at its next check and cuts its current wait short, an approval wait included
// (shut-down).
void stop_computer_loop(Computer& computer);

// The task loop of one generation: checks in (at once, then every 55 s), long-polls for tasks
// and hands each to `handle_task`; failures back off 5, 10, 20, 30, 30 s (one delay shared by
// both requests). Ends when the generation moves on, nobody is signed in, or a request is
// answered 401 (a check-in's 401 also ends the session).
void computer_loop(app::App& app, std::uint64_t generation);

// Moves the generation on (the older loop ends), clears the check-in time, logs the access
// state and, when signed in, starts the loop for the new generation.
void rearm_computer_loop(app::App& app);

std::vector<ActivityRecord> activity_snapshot(Computer& computer);

// Adds `record` at the front of the list (which keeps its ten newest) and emits
// `computer-activity`.
void push_activity(app::App& app, ActivityRecord record);
// The newest record of the task gets `status`; no event.
void set_activity_status(Computer& computer, std::string_view task_id, std::string status);

// The request that waits for the user's answer, as `computer-approval` sent it; null when none
// waits.
nlohmann::ordered_json waiting_request(Computer& computer);

// Answers the approval waiting for exactly `task_id` and shown with `token`; anything else does
// nothing.
void answer_approval(app::App& app, const std::string& task_id, const std::string& token,
                     bool approved);

}  // namespace kelvo::computer
