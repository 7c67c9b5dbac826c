#include "server/api/api_client.h"

#include "base/json_text.h"
#include "base/utf8.h"

namespace kelvo::server {

std::shared_ptr<const http::Client> build_http_client() {
  return std::make_shared<const http::Client>(http::Trust::BuiltIn, std::string(kUserAgent));
}

ApiClient new_api_client(std::string base_url, std::string token) {
  return ApiClient{std::move(base_url), std::move(token), build_http_client(), {}};
}

std::string join_url(std::string_view base, std::string_view path) {
  while (base.ends_with('/')) base.remove_suffix(1);
  while (path.starts_with('/')) path.remove_prefix(1);
  std::string url(base);
  url += '/';
  url += path;
  return url;
}

http::Request build_request(const ApiClient& client, std::string method, std::string_view path,
                            std::chrono::milliseconds timeout) {
  http::Request request;
  request.method = std::move(method);
  request.url = join_url(client.base_url, path);
  request.timeout = timeout;
  if (!client.token.empty())
    request.headers.emplace_back("Authorization", "Bearer " + client.token);
  return request;
}

void set_json_body(http::Request& request, const nlohmann::json& body) {
  request.headers.emplace_back("Content-Type", "application/json");
  request.body = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

namespace {

// The error of an answer that is not a success, from its status and (possibly empty) text.
ApiError answer_error(long status, std::string_view body) {
  if (status == 401) return ApiError::session_expired();
  const auto code = static_cast<std::uint16_t>(status);
  return ApiError::refusal(server_error_text(code, base::utf8_lossy(body)), code);
}

}  // namespace

std::expected<http::Response, ApiError> check_status(
    std::expected<http::Response, http::Error> sent) {
  if (!sent) {
    const http::Error& error = sent.error();
    if (error.kind == http::Error::Kind::Cancelled)
      return std::unexpected(ApiError::refusal(std::string(kReplyStopped), 409));
    return std::unexpected(ApiError::network(std::move(sent.error().text)));
  }
  // A 401 is an ended session whatever its body; a redirect is not followed and is no success.
  if (!http::is_success(sent->status))
    return std::unexpected(answer_error(sent->status, sent->body));
  return std::move(*sent);
}

std::expected<http::Response, ApiError> send_checked(const ApiClient& client,
                                                     const http::Request& request,
                                                     const http::CancelToken* cancel) {
  return check_status(client.http->send(request, cancel));
}

std::expected<nlohmann::json, ApiError> read_json(const http::Response& response) {
  auto parsed = base::parse_json_value(response.body);
  if (!parsed) return std::unexpected(ApiError::network("unexpected reply: " + parsed.error()));
  return std::move(*parsed);
}

std::expected<nlohmann::json, ApiError> get_json(const ApiClient& client, std::string_view path,
                                                 const http::CancelToken* cancel) {
  auto response =
      send_checked(client, build_request(client, "GET", path, client.timeouts.ordinary), cancel);
  if (!response) return std::unexpected(std::move(response.error()));
  return read_json(*response);
}

std::expected<nlohmann::json, ApiError> post_json(const ApiClient& client, std::string_view path,
                                                  const nlohmann::json& body,
                                                  const http::CancelToken* cancel) {
  http::Request request = build_request(client, "POST", path, client.timeouts.ordinary);
  set_json_body(request, body);
  auto response = send_checked(client, request, cancel);
  if (!response) return std::unexpected(std::move(response.error()));
  return read_json(*response);
}

}  // namespace kelvo::server
