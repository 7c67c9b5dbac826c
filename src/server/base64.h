#pragma once
// Base64 as the servers send it (voice replies, the update feed) and as the update key is kept:
// the standard alphabet with its padding.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace kelvo::server {

// The bytes that `text` spells. Characters of `skipped` (line ends, say) may stand anywhere and
// are passed over; any other text that is not whole, padded Base64 gives none.
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text,
                                                       std::string_view skipped = {});

}  // namespace kelvo::server
