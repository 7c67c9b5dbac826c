#include "server/api/path_segment.h"

namespace kelvo::server {
namespace {

bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

std::string encode(std::string_view text, bool space_as_plus) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (unreserved(c)) {
      out += static_cast<char>(c);
    } else if (space_as_plus && c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

}  // namespace

std::expected<std::string, ApiError> path_segment(std::string_view id) {
  if (id.empty() || id == "." || id == "..")
    return std::unexpected(ApiError::refusal("Kelvo can't send a request for that item.", 400));
  return encode(id, false);
}

std::string query_value(std::string_view value) { return encode(value, true); }

std::string percent_encode(std::string_view value) { return encode(value, false); }

}  // namespace kelvo::server
