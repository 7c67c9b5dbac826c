#pragma once
// The computer-task state and the operations the shell calls.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/guarded.h"

namespace kelvo::shell {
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

// The one approval being waited for; `answer` is called at most once.
struct PendingApproval {
  std::string task_id;
  std::function<void(bool approved)> answer;
};

struct Computer {
  base::Guarded<std::vector<ActivityRecord>> activity;  // newest first, at most 10
  std::atomic<std::uint64_t> generation{0};
  base::Guarded<std::optional<PendingApproval>> pending_approval;
  base::Guarded<std::optional<std::chrono::steady_clock::time_point>> last_check_in;
};

// Moves the generation on (the older loop ends), clears the check-in time, logs the access
// state and, when signed in, starts the loop for the new generation.
void rearm_computer_loop(shell::App& app);

std::vector<ActivityRecord> activity_snapshot(Computer& computer);

// Answers the approval waiting for exactly `task_id`; anything else does nothing.
void answer_approval(shell::App& app, const std::string& task_id, bool approved);

}  // namespace kelvo::computer
