#pragma once
// What the pages get of a computer task: its activity record, the approval request with its
// risk note, and the task's progress event.
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "computer/computer.h"
#include "server/records/account.h"

namespace kelvo::shell {
struct App;
}

namespace kelvo::computer {

inline constexpr int kApprovalTimeoutMs = 110'000;

// A record of the task with `status`, made now (UTC, six fraction digits).
ActivityRecord new_activity_record(const server::DeviceTask& task, std::string status);

// The payload of `computer-approval`, keys in ascending order. `automatic`: the task runs
// without waiting for an answer.
nlohmann::ordered_json approval_payload(const server::DeviceTask& task, bool automatic);
// Emits `computer-approval` to every window.
void request_approval(shell::App& app, const server::DeviceTask& task, bool automatic);
// Emits `computer-task` {id, state, summary} to every window.
void emit_computer_task(shell::App& app, std::string_view task_id, std::string_view state,
                        std::string_view summary);

}  // namespace kelvo::computer
