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
// What the task touches: its path, command or search pattern as the tool reads it (trimmed of
// white space); empty otherwise.
std::string task_detail(const server::DeviceTask& task);
// True when a text of the task that its approval shows or a tool reads holds a NUL character:
// its kind, its reason or any text of its arguments. A NUL ends the text where it is used (a
// command, a path) and is dropped where it is shown, so no approval can show what would run.
bool holds_nul(const server::DeviceTask& task);
// The first line of the trimmed text, cut to 160 characters and "…" when longer.
std::string summary_line(std::string_view text);
// "Done", "Done — {first line}" or "Failed — {first line of the error, else the output}".
std::string task_summary(const TaskOutcome& outcome);

}  // namespace kelvo::computer
