#include "server/api/api_error.h"

#include <fmt/format.h>

#include "base/json_text.h"
#include "base/utf8.h"

namespace kelvo::server {

std::string user_message(const ApiError& error) {
  switch (error.kind) {
    case ApiError::Kind::SessionExpired:
      return "Your Kelvo session has ended. Please sign in again.";
    case ApiError::Kind::Status:
      return error.text;
    case ApiError::Kind::Network:
      break;
  }
  return "Can't reach Kelvo. Check your connection and try again.";
}

ApiError sign_in_error(ApiError error) {
  if (error.kind == ApiError::Kind::SessionExpired)
    return ApiError::refusal("That email or password is incorrect.", 401);
  return error;
}

std::string server_error_text(std::uint16_t status, std::string_view body) {
  if (auto parsed = base::parse_json_value(body); parsed && parsed->is_object()) {
    const nlohmann::json& object = *parsed;
    const auto detail = object.find("detail");
    const auto error = object.find("error");
    if (detail != object.end() && detail->is_string()) return detail->get<std::string>();
    if (error != object.end() && error->is_string()) return error->get<std::string>();
    if (detail != object.end() && detail->is_array())
      return "Kelvo couldn't accept this request. Check the entered details and make sure your "
             "desktop app is up to date.";
  }
  const std::string_view trimmed = base::trim_space(body);
  if (!trimmed.empty() && trimmed.size() <= 300) return std::string(trimmed);
  return fmt::format("Kelvo returned an error ({}).", status);
}

}  // namespace kelvo::server
