#include "platform/linux/page_server.h"

#include "base/hex.h"

namespace kelvo::platform::linux_impl {
namespace {

// Percent-escapes decoded; empty for a broken escape or a NUL.
std::string unescape(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    const int hi = i + 2 < text.size() ? base::hex_digit_value(text[i + 1]) : -1;
    const int lo = hi >= 0 ? base::hex_digit_value(text[i + 2]) : -1;
    if (lo < 0 || (hi == 0 && lo == 0)) return {};
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

PageResponse text_response(int status, std::string_view text) {
  return {status, "text/plain", std::vector<std::uint8_t>(text.begin(), text.end())};
}

}  // namespace

bool is_own_page(std::string_view uri) { return uri.starts_with(kPagePrefix); }

std::string page_path(std::string_view uri) {
  if (!is_own_page(uri)) return {};
  std::string_view rest = uri.substr(kPagePrefix.size() - 1);  // keeps the leading '/'
  rest = rest.substr(0, rest.find_first_of("?#"));
  if (rest == "/") return "/index.html";
  return unescape(rest);
}

PageResponse serve_page(const platform::AssetTable& assets, std::string_view uri) {
  const std::string path = page_path(uri);
  const platform::Asset* asset = path.empty() ? nullptr : assets.find(path);
  if (!asset) return text_response(404, "Not found");
  auto body = platform::decode(*asset);
  if (!body) return text_response(500, body.error());
  return {200, std::string(asset->mime), std::move(*body)};
}

}  // namespace kelvo::platform::linux_impl
