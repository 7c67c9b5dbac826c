#pragma once
// Ids placed in a request's path or query.
#include <expected>
#include <string>
#include <string_view>

#include "server/api/api_error.h"

namespace kelvo::server {

// Every byte but ASCII letters, digits and "-._~" as "%XX" (upper-case hex): the id stays one
// path segment. An empty id, "." and ".." are refused, whoever supplied them.
std::expected<std::string, ApiError> path_segment(std::string_view id);
// A query value, form-encoded (a space as "+").
std::string query_value(std::string_view value);
// A query value with every byte but ASCII letters, digits and "-._~" as "%XX" (a space too).
std::string percent_encode(std::string_view value);

}  // namespace kelvo::server
