#pragma once
// The account side of the shell: the session in memory, its end, and opening web links.
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "server/api/api_client.h"
#include "server/api/api_error.h"

namespace kelvo::shell {

struct App;

inline constexpr std::string_view kSignInFirst = "Sign in to Kelvo first.";

// The sign-in check of every agent-server call: a client for the current session, or
// "Sign in to Kelvo first.".
std::expected<server::ApiClient, std::string> signed_in_client(App& app);

// A command's error text for a failed agent-server call; an ended session is ended here first.
std::string map_api_error(App& app, const server::ApiError& error);

// Deletes the stored sign-in, clears the session and the conversation, tells the pages and
// restarts the computer-task loop (which then stays idle). Idempotent; never fails.
void end_session(App& app);

// end_session for the main thread, which must not wait on the credential store: the stored
// sign-in is deleted on the blocking pool, then the rest of end_session and `then` run on the
// main thread.
void end_session_then(App& app, std::function<void()> then);

// clear_session for the main thread: the store call runs on the blocking pool, then `then` on
// the main thread with its outcome.
void clear_session_then(App& app, std::function<void(std::expected<void, std::string>)> then);

// After a sign-in, in a detached task: the assistant's name, then one brief poll.
void after_sign_in(App& app);

// The signed-in server's address, if any.
std::optional<std::string> session_info(App& app);

// Opens the address in the browser; returns at once.
std::expected<void, std::string> open_in_browser(App& app, std::string_view address);

}  // namespace kelvo::shell
