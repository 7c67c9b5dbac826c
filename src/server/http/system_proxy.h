#pragma once
// The system's proxy for an address: the proxy environment variables first (libcurl reads them
// itself), then GIO's proxy resolver (the desktop's proxy settings).
#include <optional>
#include <string>

namespace kelvo::server::http {

enum class ProxyChoice { Environment, Direct, Proxy };
struct SystemProxy {
  ProxyChoice choice = ProxyChoice::Direct;
  std::string url;  // for Proxy: scheme://host:port as libcurl takes it
};

SystemProxy system_proxy_for(const std::string& url);

}  // namespace kelvo::server::http
