#pragma once
// The one entry into the local tools: the kind picks the tool, the tool reads its arguments by
// one rule, and every result or failure comes back as a TaskOutcome.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "computer/task_outcome.h"

namespace kelvo::computer {

// The member `name` of an object when it is a string, trimmed of white space; else empty.
std::string text_argument(const nlohmann::json& args, std::string_view name);

// Blocking. `home` is the user's home folder; without one the tools that work inside it
// refuse the task (after their own argument checks).
TaskOutcome run_task(std::string_view kind, const nlohmann::json& args,
                     const std::optional<std::filesystem::path>& home);

// The user's home folder: $HOME when it is an absolute path, else the account's entry.
std::optional<std::filesystem::path> user_home_folder();

}  // namespace kelvo::computer
