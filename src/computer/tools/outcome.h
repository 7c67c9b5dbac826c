#pragma once
// How a local tool builds what it hands back (computer/task_outcome.h).
#include <string>
#include <string_view>

#include "computer/task_outcome.h"

namespace kelvo::computer::tools {

using computer::TaskOutcome;

// The failure shape: the message as error, nothing else.
TaskOutcome outcome_error(std::string_view message);

// The failure of work that could not run (it threw, or found no thread):
// "The task couldn't run: {why}".
TaskOutcome could_not_run(std::string_view why);

// The system's message for an errno value, then " (os error N)".
std::string os_error_text(int error_number);

}  // namespace kelvo::computer::tools
