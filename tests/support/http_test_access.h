#pragma once
// Tests only: HTTP clients that trust the test authority, and API clients for the loopback
// agent server with shortened time-outs.
#include <chrono>
#include <memory>
#include <string>

#include "server/api/api_client.h"
#include "server/http/client.h"

namespace kelvo::server::http {

struct ClientTestAccess {
  static std::shared_ptr<const Client> trusting(std::string ca_pem) {
    return std::shared_ptr<const Client>(new Client(std::move(ca_pem), std::string(kUserAgent)));
  }
  // A client for which libcurl cannot make its handles, as when memory runs out.
  static std::shared_ptr<const Client> without_handles() {
    auto client = std::shared_ptr<Client>(new Client(Trust::BuiltIn, std::string(kUserAgent)));
    client->no_handles_ = true;
    return client;
  }
};

}  // namespace kelvo::server::http

namespace kelvo::testing {

// An ApiClient for `base_url` whose every time-out is `timeout`.
inline server::ApiClient test_api_client(
    std::string base_url, std::string token = "tok",
    std::chrono::milliseconds timeout = std::chrono::seconds(5),
    std::shared_ptr<const server::http::Client> http = nullptr) {
  server::ApiClient client = server::new_api_client(std::move(base_url), std::move(token));
  if (http) client.http = std::move(http);
  client.timeouts = {timeout, timeout, timeout, timeout};
  return client;
}

}  // namespace kelvo::testing
