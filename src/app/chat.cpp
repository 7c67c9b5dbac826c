#include "app/chat.h"

#include <system_error>

#include "app/app.h"
#include "app/signed_in.h"
#include "base/log.h"
#include "server/api/endpoints.h"
#include "server/requests/registry.h"

namespace kelvo::app {

std::expected<std::string, std::string> record_id_check(std::string_view id) {
  auto invalid = [] { return std::unexpected(std::string("Invalid record identifier.")); };
  if (id.size() != 36) return invalid();
  for (size_t i = 0; i < id.size(); ++i) {
    const char c = id[i];
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (dash ? c != '-' : !hex) return invalid();
  }
  return std::string(id);
}

void cancel_chat_request(App& app, const std::string& request_id) {
  auto client = signed_in_client(app);
  if (!client) return;
  if (!server::cancel_request_on_server(*client, request_id))
    app.services.host.emit("voice-error", {{"message", kCancelUnconfirmedText}});
}

void cancel_request_in_background(App& app, std::string request_id) {
  app.runtime.spawn([&app, id = std::move(request_id)] { cancel_chat_request(app, id); });
}

void cancel_active_request(App& app) {
  if (auto taken = server::take_request(app.state->active_request))
    cancel_request_in_background(app, *taken);
}

server::ChatStreamSink chat_stream_sink(App& app) {
  return {app.state->active_request,
          [&app](const std::string& id) { set_conversation_from_stream(*app.state, id); },
          [&app](const nlohmann::ordered_json& progress) {
            app.services.host.emit("chat-progress", progress);
          }};
}

}  // namespace kelvo::app
