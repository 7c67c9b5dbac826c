#pragma once
// The MIME type of an embedded page file, by its extension.
#include <string_view>

namespace kelvo::context::embed {

// "application/octet-stream" for an extension we don't know.
std::string_view mime_type_for(std::string_view path);

}  // namespace kelvo::context::embed
