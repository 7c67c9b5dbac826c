#pragma once
// The result of one local tool run or media action.
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace kelvo::computer {

struct TaskOutcome {
  std::string output;
  std::string error;  // a sentence for the user; empty means no error
  std::optional<std::int32_t> exit_code;
  std::optional<nlohmann::json> data;  // an object; members in ascending byte order of their keys
  bool ok = false;                     // the work was done
};

}  // namespace kelvo::computer
