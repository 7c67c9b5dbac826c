#pragma once
// The account side of the shell: the session in memory, its end, and opening web links.
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/signed_in.h"

namespace kelvo::app {
struct App;
}

namespace kelvo::shell {

// Deletes the stored sign-in, clears the session and the conversation, tells the pages and
// restarts the computer-task loop (which then stays idle). Idempotent; never fails.
void end_session(app::App& app);

// end_session for the main thread, which must not wait on the credential store: the stored
// sign-in is deleted on the blocking pool, then the rest of end_session and `then` run on the
// main thread.
void end_session_then(app::App& app, std::function<void()> then);

// clear_session for the main thread: the store call runs on the blocking pool, then `then` on
// the main thread with its outcome.
void clear_session_then(app::App& app, std::function<void(std::expected<void, std::string>)> then);

// After a sign-in, in a detached task: the assistant's name, then one brief poll.
void after_sign_in(app::App& app);

// The signed-in server's address, if any.
std::optional<std::string> session_info(app::App& app);

// Opens the address in the browser; returns at once.
std::expected<void, std::string> open_in_browser(app::App& app, std::string_view address);

}  // namespace kelvo::shell
