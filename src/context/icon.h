#pragma once
// Application icons: PNG files of the icon table decoded to straight RGBA.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "platform/asset_table.h"
#include "platform/shell_host.h"

namespace kelvo::context {

// The icon at `path` of `icons`; none when it is missing or can't be decoded.
std::optional<platform::Image> load_icon(const platform::AssetTable& icons, std::string_view path);

}  // namespace kelvo::context
