#pragma once
// What a local tool hands back: its text, its error, a command's exit code and its data.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kelvo::computer::tools {

struct TaskOutcome {
  std::string output;
  std::string error;  // empty: no error
  std::optional<std::int32_t> exit_code;
  std::optional<nlohmann::json> data;  // an object; members in ascending byte order of their keys
  bool ok = false;
};

// The failure shape: the message as error, nothing else.
TaskOutcome outcome_error(std::string_view message);

// The system's message for an errno value, then " (os error N)".
std::string os_error_text(int error_number);

}  // namespace kelvo::computer::tools
