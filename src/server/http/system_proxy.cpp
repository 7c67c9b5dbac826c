#include "server/http/system_proxy.h"

#include <cstdlib>
#include <string_view>

#include <gio/gio.h>

namespace kelvo::server::http {
namespace {

bool set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

// The variables libcurl itself honours for this scheme.
bool environment_names_proxy(std::string_view url) {
  if (url.starts_with("https:") && (set("https_proxy") || set("HTTPS_PROXY"))) return true;
  if (url.starts_with("http:") && set("http_proxy")) return true;
  return set("all_proxy") || set("ALL_PROXY");
}

std::optional<std::string> usable(std::string_view proxy) {
  if (proxy.starts_with("socks://")) return "socks5://" + std::string(proxy.substr(8));
  for (std::string_view scheme :
       {"http://", "https://", "socks4://", "socks4a://", "socks5://", "socks5h://"})
    if (proxy.starts_with(scheme)) return std::string(proxy);
  return std::nullopt;
}

}  // namespace

SystemProxy system_proxy_for(const std::string& url) {
  if (environment_names_proxy(url)) return {ProxyChoice::Environment, {}};
  GProxyResolver* resolver = g_proxy_resolver_get_default();  // not owned
  if (resolver == nullptr) return {};
  GError* error = nullptr;
  gchar** proxies = g_proxy_resolver_lookup(resolver, url.c_str(), nullptr, &error);
  if (error != nullptr) g_error_free(error);
  SystemProxy result;
  if (proxies != nullptr) {
    if (proxies[0] != nullptr && std::string_view(proxies[0]) != "direct://") {
      if (auto proxy = usable(proxies[0])) result = {ProxyChoice::Proxy, std::move(*proxy)};
    }
    g_strfreev(proxies);
  }
  return result;
}

}  // namespace kelvo::server::http
