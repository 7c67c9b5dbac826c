#pragma once
// What the page server answers for an address of our scheme: the body of the embedded page
// with its MIME type, or 404. No GTK here, so the rules are testable without a display.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/asset_table.h"

namespace kelvo::platform::linux_impl {

// The scheme of the pages and their one origin; every page address starts with kPagePrefix.
inline constexpr std::string_view kPageScheme = "kelvo";
inline constexpr std::string_view kPagePrefix = "kelvo://app/";

struct PageResponse {
  int status = 200;
  std::string mime;
  std::vector<std::uint8_t> body;
};

// True when `uri` is a page of our own origin.
bool is_own_page(std::string_view uri);

// The table path of a page address ("kelvo://app/" is "/index.html"; query and fragment are
// dropped, percent-escapes decoded); empty for an address outside our origin or a broken escape.
std::string page_path(std::string_view uri);

// The response for `uri`: the decoded asset, 404 for an unknown path or another origin, 500 for
// a damaged asset.
PageResponse serve_page(const platform::AssetTable& assets, std::string_view uri);

}  // namespace kelvo::platform::linux_impl
