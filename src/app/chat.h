#pragma once
// What the chat commands share with the voice side: record ids and cancelling a request the
// desktop no longer waits for.
#include <expected>
#include <string>
#include <string_view>

#include "server/chat_stream.h"

namespace kelvo::app {

struct App;

// 36 bytes, "-" at 8, 13, 18 and 23, hexadecimal digits elsewhere; else "Invalid record
// identifier.".
std::expected<std::string, std::string> record_id_check(std::string_view id);

inline constexpr std::string_view kCancelUnconfirmedText =
    "The reply stopped here, but Kelvo couldn't confirm that server work stopped. Check Activity "
    "before retrying an action.";

// Asks the server, in a detached task, to cancel `request_id`, and returns at once; a failure,
// or a task that cannot start, reaches the pages as one `voice-error` with that text.
void cancel_request_in_background(App& app, std::string request_id);
// Takes the active request, if any, and cancels it in the background.
void cancel_active_request(App& app);
// The body of the background cancel.
void cancel_chat_request(App& app, const std::string& request_id);

// Where a streamed reply's progress goes: the conversation id into the preferences, the
// events to the pages as `chat-progress`.
server::ChatStreamSink chat_stream_sink(App& app);

}  // namespace kelvo::app
