#pragma once
// The embedded web pages: a static table from path ("/index.html") to a Brotli-compressed body
// and its MIME type, generated at build time from the built pages.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo::context {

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

// The pages of the program (generated from the built pages, or the fall-back page when the
// pages were not built) and the application icons (PNG files named "/<size>x<size>.png").
const AssetTable& embedded_pages();
const AssetTable& embedded_icons();

}  // namespace kelvo::context
