#pragma once
// What the pages get of a computer task: its activity record, the approval request with its
// risk note, and the task's progress event.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "computer/computer.h"
#include "server/records/account.h"

namespace kelvo::app {
struct App;
}

namespace kelvo::computer {

inline constexpr int kApprovalTimeoutMs = 110'000;

// A record of the task with `status`, made now (UTC, six fraction digits).
ActivityRecord new_activity_record(const server::DeviceTask& task, std::string status);

// When the wait for an answer ends, fixed before the request goes to the pages: on the
// monotonic clock for the wait itself, and in milliseconds since 1970 (rounded down) for the
// pages, which count down to it also while the request waits behind another one.
struct ApprovalDeadline {
  std::chrono::steady_clock::time_point wait_ends;
  std::int64_t unix_ms = 0;
};
ApprovalDeadline approval_deadline(std::chrono::milliseconds timeout);

// A new token naming one approval request (its answer must carry it).
std::string new_approval_token();

// The payload of `computer-approval`, keys in ascending order. `automatic`: the task runs
// without waiting for an answer. `deadline_ms`: when the wait ends, in milliseconds since 1970.
// `token`: names this request; the pages answer with it.
nlohmann::ordered_json approval_payload(const server::DeviceTask& task, bool automatic,
                                        std::int64_t deadline_ms, std::string_view token);
// Emits `computer-approval` with `request` (an approval_payload) to every window.
void request_approval(app::App& app, const nlohmann::ordered_json& request);
// Emits `computer-task` {id, state, summary} to every window.
void emit_computer_task(app::App& app, std::string_view task_id, std::string_view state,
                        std::string_view summary);

}  // namespace kelvo::computer
