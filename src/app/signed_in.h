#pragma once
// The sign-in check of every agent-server call and the error text of a failed one.
#include <expected>
#include <string>
#include <string_view>

#include "server/api/api_client.h"
#include "server/api/api_error.h"

namespace kelvo::app {

struct App;

inline constexpr std::string_view kSignInFirst = "Sign in to Kelvo first.";

// A client for the current session, or "Sign in to Kelvo first.".
std::expected<server::ApiClient, std::string> signed_in_client(App& app);

// A command's error text for a failed agent-server call; an ended session is ended here first
// (through the shell's end_session).
std::string map_api_error(App& app, const server::ApiError& error);

}  // namespace kelvo::app
