#pragma once
// The text a page sends through the command bridge: {"cmd": name, "args": {...}}.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/json_text.h"

namespace kelvo::platform {

struct PageMessage {
  std::string command;
  nlohmann::json args;  // an object; empty when the page sent none
  // Keys the text gave twice inside `args`, by the JSON pointer of their object within `args`
  // ("" for the argument names themselves).
  base::DuplicateKeys repeated_keys;
};

// The answer to anything else.
inline constexpr std::string_view kInvalidPageMessage = "invalid command message";

// None for text that is not such a message.
std::optional<PageMessage> read_page_message(std::string_view text);

}  // namespace kelvo::platform
