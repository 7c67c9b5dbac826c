#pragma once
// The agent-server client: one per operation, made from the session's address and token, each
// with a fresh HTTP client. Calls block the calling task; the HTTP layer drives them in short
// slices and stops them when their cancel token fires.
#include <chrono>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "server/api/api_error.h"
#include "server/http/client.h"
#include "server/records/record_io.h"

namespace kelvo::server {

inline constexpr std::string_view kUserAgent = "KelvoDesktop/0.2.41";

// The whole-exchange time-outs of the requests. Constants in use; tests shorten them.
struct Timeouts {
  std::chrono::milliseconds ordinary{30'000};
  std::chrono::milliseconds long_poll{35'000};
  std::chrono::milliseconds media{180'000};  // speech, voice turns and options, downloads, audio
  std::chrono::milliseconds reply{900'000};  // a chat or regenerate reply
};

struct ApiClient {
  std::string base_url;
  std::string token;  // no Authorization header when empty
  std::shared_ptr<const http::Client> http;
  Timeouts timeouts;
};

// The agent server's HTTP client: the built-in roots, the User-Agent.
std::shared_ptr<const http::Client> build_http_client();
ApiClient new_api_client(std::string base_url, std::string token);

std::string join_url(std::string_view base, std::string_view path);
http::Request build_request(const ApiClient& client, std::string method, std::string_view path,
                            std::chrono::milliseconds timeout);
// A JSON body, compact, as application/json.
void set_json_body(http::Request& request, const nlohmann::json& body);

// Sorts the result of sending into a usable response (2xx) or an error: any other status,
// redirects included, is a failure with the message of its status and text.
std::expected<http::Response, ApiError> check_status(
    std::expected<http::Response, http::Error> sent);
// Sends, then check_status.
std::expected<http::Response, ApiError> send_checked(const ApiClient& client,
                                                     const http::Request& request,
                                                     const http::CancelToken* cancel = nullptr);

// The body as a JSON value (keys given twice keep the later one).
std::expected<nlohmann::json, ApiError> read_json(const http::Response& response);
// The body as a record; `prefix` goes before the reader's message in the Network detail.
template <typename T>
std::expected<T, ApiError> read_json_record(const http::Response& response,
                                            std::string_view prefix = "unexpected reply: ") {
  auto record = read_record_text<T>(response.body);
  if (!record) return std::unexpected(ApiError::network(std::string(prefix) + record.error()));
  return std::move(*record);
}

std::expected<nlohmann::json, ApiError> get_json(const ApiClient& client, std::string_view path,
                                                 const http::CancelToken* cancel = nullptr);
std::expected<nlohmann::json, ApiError> post_json(const ApiClient& client, std::string_view path,
                                                  const nlohmann::json& body,
                                                  const http::CancelToken* cancel = nullptr);
template <typename T>
std::expected<T, ApiError> post_json_typed(const ApiClient& client, std::string_view path,
                                           const nlohmann::json& body,
                                           const http::CancelToken* cancel = nullptr) {
  http::Request request = build_request(client, "POST", path, client.timeouts.ordinary);
  set_json_body(request, body);
  auto response = send_checked(client, request, cancel);
  if (!response) return std::unexpected(std::move(response.error()));
  return read_json_record<T>(*response);
}

}  // namespace kelvo::server
