#include "context/icon.h"

#include <png.h>

#include <cstring>

namespace kelvo::context {

std::optional<platform::Image> decode_png(std::span<const std::uint8_t> png) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return std::nullopt;
  image.format = PNG_FORMAT_RGBA;
  platform::Image out;
  out.width = static_cast<int>(image.width);
  out.height = static_cast<int>(image.height);
  out.rgba.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) {
    png_image_free(&image);
    return std::nullopt;
  }
  return out;
}

std::optional<platform::Image> load_icon(const AssetTable& icons, std::string_view path) {
  const Asset* asset = icons.find(path);
  if (!asset) return std::nullopt;
  auto png = decode(*asset);
  if (!png) return std::nullopt;
  return decode_png(*png);
}

}  // namespace kelvo::context
