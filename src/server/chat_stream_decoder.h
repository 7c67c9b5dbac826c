#pragma once
// Splitting the streamed chat reply into its events: events separated by a blank line ("\n\n"
// or "\r\n\r\n"), each with "data:" lines holding one JSON value, at most 8,000,000 bytes.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "server/api/api_error.h"

namespace kelvo::server {

inline constexpr std::uint64_t kMaxStreamBytes = 8'000'000;

struct ChatStreamDecoder {
  std::string buffer;       // received bytes not yet split into events
  std::uint64_t total = 0;  // body bytes received, every chunk counted in full
  std::size_t scanned = 0;  // where the separator search resumes in `buffer`
};

// The events this chunk completes, in order; an error discards them all.
std::expected<std::vector<nlohmann::json>, ApiError> decode_stream_chunk(ChatStreamDecoder& decoder,
                                                                         std::string_view chunk);
// The value of a "data:" line, leading white space removed.
std::optional<std::string_view> strip_data_prefix(std::string_view line);

}  // namespace kelvo::server
