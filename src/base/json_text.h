#pragma once
// Strict reading of JSON text from outside: one value, no byte-order mark, nothing after the
// value but white space, at most kMaxJsonDepth levels deep. Integers and floating-point numbers
// keep their kinds. Every JSON text the program reads goes through these functions.
#include <cstddef>
#include <expected>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

namespace kelvo::base {

// Objects and arrays nested deeper than this are refused while the text is read, before the
// deep value is built: reading, copying and writing such values recurse, and no real answer,
// file or page message comes near it.
inline constexpr std::size_t kMaxJsonDepth = 256;

// A key given more than once: the JSON pointer of its object and the key. The value keeps the
// later member.
using DuplicateKeys = std::set<std::pair<std::string, std::string>>;

struct ParsedJson {
  nlohmann::json value;
  DuplicateKeys duplicates;
};

// Keys given twice are allowed and reported.
std::expected<ParsedJson, std::string> parse_json_text(std::string_view text);
// Keys given twice keep the later member, unreported.
std::expected<nlohmann::json, std::string> parse_json_value(std::string_view text);
// Keys given twice in the outermost object are refused as well; inside a member's value they
// keep the later member, unreported.
std::expected<nlohmann::json, std::string> parse_strict_json(std::string_view text);

}  // namespace kelvo::base
