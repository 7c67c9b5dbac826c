#include "server/auth/url.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>

namespace kelvo::server {
namespace {

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

std::optional<std::string> part(CURLU* url, CURLUPart which, unsigned flags = 0) {
  char* value = nullptr;
  if (curl_url_get(url, which, &value, flags) != CURLUE_OK || value == nullptr) return std::nullopt;
  std::string out(value);
  curl_free(value);
  return out;
}

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

}  // namespace

std::optional<ParsedUrl> parse_url(std::string_view text) {
  UrlHandle url(curl_url());
  if (!url) return std::nullopt;
  const std::string input(text);
  if (input.find('\0') != std::string::npos) return std::nullopt;
  if (curl_url_set(url.get(), CURLUPART_URL, input.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return std::nullopt;

  ParsedUrl out;
  auto scheme = part(url.get(), CURLUPART_SCHEME);
  auto host = part(url.get(), CURLUPART_HOST);
  if (!scheme) return std::nullopt;
  out.scheme = lower(*scheme);
  out.host = host ? lower(*host) : std::string();
  curl_url_set(url.get(), CURLUPART_SCHEME, out.scheme.c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (host) curl_url_set(url.get(), CURLUPART_HOST, out.host.c_str(), 0);
  if (auto port = part(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT)) out.port = std::stoi(*port);
  out.has_user_info = part(url.get(), CURLUPART_USER) || part(url.get(), CURLUPART_PASSWORD);
  out.path = part(url.get(), CURLUPART_PATH).value_or("/");
  out.has_query = part(url.get(), CURLUPART_QUERY).has_value();
  out.has_fragment = part(url.get(), CURLUPART_FRAGMENT).has_value();
  out.text = part(url.get(), CURLUPART_URL, CURLU_NO_DEFAULT_PORT).value_or(input);
  return out;
}

}  // namespace kelvo::server
