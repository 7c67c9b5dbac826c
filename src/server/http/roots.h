#pragma once
// The PEM bundle of public web roots built into the program at build time.
#include <string_view>

namespace kelvo::server::http {

std::string_view built_in_roots();

}  // namespace kelvo::server::http
