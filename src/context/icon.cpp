#include "context/icon.h"

#include "context/png.h"

namespace kelvo::context {

std::optional<platform::Image> load_icon(const platform::AssetTable& icons, std::string_view path) {
  const platform::Asset* asset = icons.find(path);
  if (!asset) return std::nullopt;
  auto png = decode(*asset);
  if (!png) return std::nullopt;
  auto picture = decode_png(*png);
  if (!picture) return std::nullopt;
  return std::move(*picture);
}

}  // namespace kelvo::context
