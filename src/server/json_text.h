#pragma once
// Strict reading of JSON text from outside: one value, no byte-order mark, no key given twice,
// nothing after the value but white space. Integers and floating-point numbers keep their kinds.
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kelvo::server {

std::expected<nlohmann::json, std::string> parse_strict_json(std::string_view text);

}  // namespace kelvo::server
