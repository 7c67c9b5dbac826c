#pragma once
// The error of every agent-server call, and the one sentence a user (or the log) is given.
#include <cstdint>
#include <string>
#include <string_view>

namespace kelvo::server {

// Three kinds, in this order: SessionExpired (the server answered 401); Status (a refusal of
// the server, 400 or more, or one made here with a status such as 409 "Reply stopped.");
// Network (no answer, an unreadable reply, a broken stream; its detail is never shown).
struct ApiError {
  enum class Kind { SessionExpired, Status, Network };
  Kind kind = Kind::Network;
  std::string text;          // Status: the message; Network: the detail
  std::uint16_t status = 0;  // Status only
  bool operator==(const ApiError&) const = default;

  static ApiError session_expired() { return {Kind::SessionExpired, {}, 0}; }
  static ApiError refusal(std::string message, std::uint16_t status) {
    return {Kind::Status, std::move(message), status};
  }
  static ApiError network(std::string detail) { return {Kind::Network, std::move(detail), 0}; }
};

inline constexpr std::string_view kReplyStopped = "Reply stopped.";

std::string user_message(const ApiError& error);
// A refused sign-in must not look like an ended session.
ApiError sign_in_error(ApiError error);
// The message of a refusal with `status` and the answer's `body`.
std::string server_error_text(std::uint16_t status, std::string_view body);

}  // namespace kelvo::server
