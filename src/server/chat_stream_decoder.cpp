#include "server/chat_stream_decoder.h"

#include <cstring>

#include "base/json_text.h"
#include "base/utf8.h"

namespace kelvo::server {
namespace {

struct Separator {
  std::size_t start;
  std::size_t end;
};

// The earliest "\n\n" or "\r\n\r\n" at or after `from` (a separator may begin one byte before
// a line feed found there).
std::optional<Separator> find_separator(std::string_view b, std::size_t from) {
  while (from < b.size()) {
    const void* hit = std::memchr(b.data() + from, '\n', b.size() - from);
    if (hit == nullptr) return std::nullopt;
    const std::size_t p = static_cast<const char*>(hit) - b.data();
    if (p + 1 < b.size() && b[p + 1] == '\n') return Separator{p, p + 2};
    if (p >= 1 && b[p - 1] == '\r' && p + 2 < b.size() && b[p + 1] == '\r' && b[p + 2] == '\n')
      return Separator{p - 1, p + 3};
    from = p + 1;
  }
  return std::nullopt;
}

// The joined data of one event text.
std::string event_data(std::string_view text) {
  std::string data;
  bool first = true;
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (auto value = strip_data_prefix(line)) {
      if (!first) data += '\n';
      data += *value;
      first = false;
    }
  }
  return data;
}

}  // namespace

std::optional<std::string_view> strip_data_prefix(std::string_view line) {
  if (!line.starts_with("data:")) return std::nullopt;
  return base::trim_start_space(line.substr(5));
}

std::expected<std::vector<nlohmann::json>, ApiError> decode_stream_chunk(ChatStreamDecoder& d,
                                                                         std::string_view chunk) {
  d.total += chunk.size();
  if (d.total > kMaxStreamBytes)
    return std::unexpected(ApiError::refusal("Reply stream is too large.", 413));
  d.buffer.append(chunk);

  std::vector<nlohmann::json> events;
  std::size_t start = 0;  // the first byte not yet split off
  std::optional<ApiError> failure;
  while (d.buffer.size() - start >= 2) {
    const std::string_view rest(d.buffer.data() + start, d.buffer.size() - start);
    const std::size_t from = d.scanned > start ? d.scanned - start : 0;
    const auto sep = find_separator(rest, from);
    if (!sep) {
      d.scanned = start + (rest.size() > 3 ? rest.size() - 3 : 0);
      break;
    }
    const std::string_view text = rest.substr(0, sep->end);
    start += sep->end;
    d.scanned = start;
    if (!base::is_valid_utf8(text)) {
      failure = ApiError::network("Invalid stream encoding");
      break;
    }
    const std::string data = event_data(text);
    if (data.empty()) continue;
    auto parsed = base::parse_json_value(data);
    if (!parsed) {
      failure = ApiError::network("Invalid stream event");
      break;
    }
    events.push_back(std::move(*parsed));
  }
  d.buffer.erase(0, start);
  d.scanned = d.scanned >= start ? d.scanned - start : 0;
  if (failure) return std::unexpected(std::move(*failure));
  return events;
}

}  // namespace kelvo::server
