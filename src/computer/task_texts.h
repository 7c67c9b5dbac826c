#pragma once
// The short texts that name a computer task, say what it touches and sum up how it ended.
#include <string>
#include <string_view>

#include "computer/task_outcome.h"
#include "server/records/account.h"

namespace kelvo::computer {

// Kinds that read the user's data need the data-access switch besides computer access.
bool needs_data_access(std::string_view kind);
// The title of a kind, "Do something" for any kind no tool knows.
std::string task_title(std::string_view kind);
// What the task touches: its path, command or search pattern, as received; empty otherwise.
std::string task_detail(const server::DeviceTask& task);
// The first line of the trimmed text, cut to 160 characters and "…" when longer.
std::string summary_line(std::string_view text);
// "Done", "Done — {first line}" or "Failed — {first line of the error, else the output}".
std::string task_summary(const TaskOutcome& outcome);

}  // namespace kelvo::computer
