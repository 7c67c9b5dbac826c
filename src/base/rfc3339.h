#pragma once
// RFC 3339 date-times, read strictly and held at microsecond precision.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace kelvo::base {

using Instant = std::chrono::sys_time<std::chrono::microseconds>;

// YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM), "T" and "Z" in either case; fraction
// digits past the sixth are cut off. None for anything else, out-of-range fields included.
std::optional<Instant> parse_rfc3339(std::string_view text);
// UTC with exactly six fraction digits and "Z": 2025-03-04T05:06:07.000000Z.
std::string format_rfc3339_micros(Instant instant);

}  // namespace kelvo::base
