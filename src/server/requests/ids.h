#pragma once
// Request ids (random version-4 UUIDs, lower case) and the shared bytes-to-hex helper.
#include <cstdint>
#include <span>
#include <string>

namespace kelvo::server {

std::string new_request_id();
// Two lower-case digits per byte, high nibble first.
std::string hex_lower(std::span<const std::uint8_t> bytes);

}  // namespace kelvo::server
