#pragma once
// A table of embedded files (the web pages, the icons): from path ("/index.html") to a
// Brotli-compressed body and its MIME type, generated at build time.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo::platform {

struct Asset {
  std::string_view path;  // absolute, e.g. "/assets/index-1a2b.js"
  std::string_view mime;
  std::span<const std::uint8_t> brotli;  // a raw Brotli stream
  std::size_t size;                      // decoded size in bytes
};

struct AssetTable {
  std::span<const Asset> assets;

  // The asset at `path` (exact match), or null.
  const Asset* find(std::string_view path) const;
};

// The body of `asset`, decompressed.
std::expected<std::vector<std::uint8_t>, std::string> decode(const Asset& asset);

}  // namespace kelvo::platform
