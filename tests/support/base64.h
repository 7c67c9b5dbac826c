#pragma once
// Standard Base64 with padding, as voice replies carry their audio and the update feed and key
// are written.
#include <string>
#include <string_view>

namespace kelvo::testing {

std::string to_base64(std::string_view bytes);

}  // namespace kelvo::testing
