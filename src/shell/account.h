#pragma once
// The account side of the shell: the session in memory, its end, and opening web links.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace kelvo::shell {

struct App;

// Deletes the stored sign-in, clears the session and the conversation, tells the pages and
// restarts the computer-task loop (which then stays idle). Idempotent; never fails.
void end_session(App& app);

// The signed-in server's address, if any.
std::optional<std::string> session_info(App& app);

// Opens the address in the browser; returns at once.
std::expected<void, std::string> open_in_browser(App& app, std::string_view address);

}  // namespace kelvo::shell
