#pragma once
// The PEM bundle of public web roots built into the program at build time.
#include <cstdint>
#include <span>

namespace kelvo::server::http {

std::span<const std::uint8_t> built_in_roots();

}  // namespace kelvo::server::http
