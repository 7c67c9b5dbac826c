#include "platform/linux/page_server.h"

namespace kelvo::platform::linux_impl {
namespace {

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
  return std::string(rest);
}

PageResponse serve_page(const context::AssetTable& assets, std::string_view uri) {
  const std::string path = page_path(uri);
  const context::Asset* asset = path.empty() ? nullptr : assets.find(path);
  if (!asset) return text_response(404, "Not found");
  auto body = context::decode(*asset);
  if (!body) return text_response(500, body.error());
  return {200, std::string(asset->mime), std::move(*body)};
}

}  // namespace kelvo::platform::linux_impl
