#pragma once
// UTF-8 checks and the white space that texts from the server are trimmed of.
#include <string>
#include <string_view>

namespace kelvo::base {

bool is_valid_utf8(std::string_view bytes);
// Every ill-formed sequence replaced by U+FFFD (one per maximal ill-formed part).
std::string utf8_lossy(std::string_view bytes);
// Trimming of Unicode white space (the White_Space property) on valid UTF-8.
std::string_view trim_start_space(std::string_view text);
std::string_view trim_space(std::string_view text);

}  // namespace kelvo::base
