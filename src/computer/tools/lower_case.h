#pragma once
// Unicode lower case of a name (all letters, not only A to Z), as the file tools compare names.
#include <string>
#include <string_view>

namespace kelvo::computer::tools {

// Invalid UTF-8 becomes U+FFFD first; ASCII-only text takes a fast path.
std::string lower_case(std::string_view text);

}  // namespace kelvo::computer::tools
