// The reply-stream decoder: the outcome never depends on where the chunks were split.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "server/chat_stream.h"

namespace {

using Outcome = std::expected<std::vector<nlohmann::json>, kelvo::server::ApiError>;

// Splits after each byte of `sizes` (cycled) and gathers the events until the first error.
Outcome decode_split(std::string_view body, std::string_view sizes) {
  kelvo::server::ChatStreamDecoder decoder;
  std::vector<nlohmann::json> all;
  std::size_t turn = 0;
  while (!body.empty()) {
    std::size_t n =
        sizes.empty() ? body.size() : 1 + static_cast<std::uint8_t>(sizes[turn++ % sizes.size()]);
    n = std::min(n, body.size());
    auto events = kelvo::server::decode_stream_chunk(decoder, body.substr(0, n));
    if (!events) return events;
    all.insert(all.end(), events->begin(), events->end());
    body.remove_prefix(n);
  }
  return all;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::size_t split_bytes = std::min<std::size_t>(data[0] % 8, size - 1);
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string_view sizes = input.substr(0, split_bytes);
  const std::string_view body = input.substr(split_bytes);
  if (decode_split(body, {}) != decode_split(body, sizes)) std::abort();
  return 0;
}
