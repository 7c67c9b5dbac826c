#include "server/chat_stream.h"

#include <cstring>

#include "base/json_text.h"
#include "base/utf8.h"
#include "server/api/endpoints.h"
#include "server/requests/registry.h"

namespace kelvo::server {
namespace {

ApiError error_event(const nlohmann::json& event) {
  const auto detail = event.find("detail");
  const auto status = event.find("status");
  std::string message = detail != event.end() && detail->is_string()
                            ? detail->get<std::string>()
                            : "The request could not finish.";
  std::uint16_t code = 502;
  if (status != event.end() && status->is_number_unsigned())
    code = static_cast<std::uint16_t>(status->get<std::uint64_t>() & 0xFFFF);
  else if (status != event.end() && status->is_number_integer() && status->get<std::int64_t>() >= 0)
    code = static_cast<std::uint16_t>(status->get<std::int64_t>() & 0xFFFF);
  return ApiError::refusal(std::move(message), code);
}

bool has_type(const nlohmann::json& event, std::string_view type) {
  if (!event.is_object()) return false;
  const auto it = event.find("type");
  return it != event.end() && it->is_string() && it->get_ref<const std::string&>() == type;
}

}  // namespace

std::expected<ChatReply, ApiError> stream_chat(const ApiClient& client, const ChatMessage& message,
                                               const std::string& request_id,
                                               const ChatStreamSink& sink,
                                               const http::CancelToken* cancel) {
  nlohmann::json body = chat_request_body(message.message, message.conversation_id,
                                          message.attachments, message.links);
  body["request_id"] = request_id;
  http::Request request = build_request(client, "POST", "/chat/stream", client.timeouts.reply);
  set_json_body(request, body);

  ChatStreamDecoder decoder;
  std::optional<std::expected<ChatReply, ApiError>> outcome;
  auto on_event = [&](const nlohmann::json& event) {
    if (has_type(event, "done")) {
      auto reply = read_record<ChatReply>(event);
      outcome = reply ? std::expected<ChatReply, ApiError>(std::move(*reply))
                      : std::unexpected(ApiError::network("Invalid final reply"));
      return;
    }
    if (has_type(event, "error")) {
      outcome = std::unexpected(error_event(event));
      return;
    }
    const bool current = with_current_request(sink.requests, request_id, [&] {
      if (!has_type(event, "conversation")) return;
      const auto id = event.find("conversation_id");
      if (id != event.end() && id->is_string()) sink.conversation(id->get<std::string>());
    });
    if (current) sink.progress({{"request_id", request_id}, {"event", event}});
  };
  auto on_chunk = [&](std::string_view chunk) {
    auto events = decode_stream_chunk(decoder, chunk);
    if (!events) {
      outcome = std::unexpected(std::move(events.error()));
      return false;
    }
    for (const nlohmann::json& event : *events) {
      on_event(event);
      if (outcome) return false;
    }
    return true;
  };

  auto sent = client.http->stream(request, on_chunk, cancel);
  if (outcome) return std::move(*outcome);
  auto checked = check_status(std::move(sent));
  if (!checked) return std::unexpected(std::move(checked.error()));
  return std::unexpected(ApiError::network("Reply stream ended early; no action was retried."));
}

}  // namespace kelvo::server
