#pragma once
// The streamed chat reply: events separated by a blank line ("\n\n" or "\r\n\r\n"), each with
// "data:" lines holding one JSON value. Progress events go to the pages as `chat-progress`
// while the request is current; the stream ends with a "done" reply or an "error" event.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "server/api/api_client.h"
#include "server/chat_stream_decoder.h"
#include "server/records/chat.h"
#include "server/requests/registry.h"

namespace kelvo::server {

// What the stream tells its caller while the reply arrives, for as long as the request is the
// active one in `requests`.
struct ChatStreamSink {
  RequestSlot& requests;
  // A "conversation" event's id; called while the slot's lock is held.
  std::function<void(const std::string& conversation_id)> conversation;
  // Every progress event (a "conversation" one too), as {"request_id", "event"}; called after
  // the lock is let go.
  std::function<void(const nlohmann::ordered_json& progress)> progress;
};

struct ChatMessage {
  std::string message;
  std::optional<std::string> conversation_id;
  std::vector<Attachment> attachments;
  std::vector<std::string> links;
};

// Sends the message to POST /chat/stream and reads the reply as it arrives.
std::expected<ChatReply, ApiError> stream_chat(const ApiClient& client, const ChatMessage& message,
                                               const std::string& request_id,
                                               const ChatStreamSink& sink,
                                               const http::CancelToken* cancel = nullptr);

}  // namespace kelvo::server
