#include "platform/asset_table.h"

#include <brotli/decode.h>

#include <algorithm>

namespace kelvo::platform {

const Asset* AssetTable::find(std::string_view path) const {
  auto it =
      std::find_if(assets.begin(), assets.end(), [&](const Asset& a) { return a.path == path; });
  return it == assets.end() ? nullptr : &*it;
}

std::expected<std::vector<std::uint8_t>, std::string> decode(const Asset& asset) {
  std::vector<std::uint8_t> out(asset.size);
  size_t decoded = out.size();
  // A zero-length buffer has no data pointer; Brotli still wants a valid one.
  std::uint8_t spare = 0;
  if (BrotliDecoderDecompress(asset.brotli.size(), asset.brotli.data(), &decoded,
                              out.empty() ? &spare : out.data()) != BROTLI_DECODER_RESULT_SUCCESS ||
      decoded != asset.size)
    return std::unexpected("the embedded page " + std::string(asset.path) + " is damaged");
  return out;
}

}  // namespace kelvo::platform
