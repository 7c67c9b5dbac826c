// Chat commands: send a message and stream its reply, approve or decline, regenerate, stop,
// and the saved conversations.
#include "app/app.h"
#include "app/chat.h"
#include "server/api/endpoints.h"
#include "server/chat_stream.h"
#include "server/records/record_io.h"
#include "server/requests/ids.h"
#include "server/requests/registry.h"
#include "shell/account.h"
#include "shell/commands/bodies.h"
#include "voice/voice.h"

namespace kelvo::shell::commands {
namespace {

platform::CommandResult json_reply(const nlohmann::json& value) {
  return platform::Reply(nlohmann::ordered_json(value));
}

template <typename T>
platform::CommandResult record_reply(app::App& app,
                                     const std::expected<T, server::ApiError>& result) {
  if (!result) return std::unexpected(map_api_error(app, result.error()));
  return platform::Reply(server::write_record_ordered(*result));
}

// Makes `id` the active request; the one it replaces is cancelled on the server.
void begin(app::App& app, const std::string& id) {
  if (auto previous = server::begin_request(app.state->active_request, id))
    cancel_request_in_background(app, *previous);
}

// Ends the request: its result when it was still the active one, else "Reply stopped.".
template <typename T>
platform::CommandResult finish(app::App& app, const std::string& id,
                               const std::expected<T, server::ApiError>& result) {
  if (!server::finish_request(app.state->active_request, id))
    return std::unexpected(std::string(server::kReplyStopped));
  return record_reply(app, result);
}

}  // namespace

platform::CommandResult chat(app::App& app, const Args& args) {
  auto message = args.text("message");
  if (!message) return std::unexpected(message.error());
  auto attachments_json = args.optional_array("attachments");
  if (!attachments_json) return std::unexpected(attachments_json.error());
  std::vector<server::Attachment> attachments;
  if (*attachments_json) {
    auto read = server::read_record<std::vector<server::Attachment>>(**attachments_json);
    if (!read) return std::unexpected(args.invalid("attachments", read.error()));
    attachments = std::move(*read);
  }
  auto links = args.optional_texts("links");
  if (!links) return std::unexpected(links.error());
  auto request_arg = args.optional_text("requestId");
  if (!request_arg) return std::unexpected(request_arg.error());

  const std::vector<std::string> link_list = links->value_or(std::vector<std::string>{});
  if (auto refused = server::check_chat_extras(attachments.size(), link_list))
    return std::unexpected(*refused);
  auto client = signed_in_client(app);
  if (!client) return std::unexpected(client.error());
  const auto conversation = prefs_snapshot(*app.state).conversation_id;
  const std::string id =
      (*request_arg && !(*request_arg)->empty()) ? **request_arg : server::new_request_id();
  if (app.voice) voice::send_voice_command(*app.voice, voice::command::CancelListening{});
  begin(app, id);

  const server::ChatMessage chat_message{*message, conversation, std::move(attachments), link_list};
  auto reply = server::run_cancellable<server::ChatReply>(
      app.state->active_request, id, [&](const server::http::CancelToken& cancel) {
        return server::stream_chat(*client, chat_message, id, chat_stream_sink(app), &cancel);
      });
  if (!server::finish_request(app.state->active_request, id))
    return std::unexpected(std::string(server::kReplyStopped));
  if (!reply) return std::unexpected(map_api_error(app, reply.error()));
  (void)set_conversation(*app.state, reply->conversation_id);
  return platform::Reply(server::write_record_ordered(*reply));
}

platform::CommandResult confirm(app::App& app, const Args& args) {
  auto action = args.text("actionId");
  if (!action) return std::unexpected(action.error());
  auto id = args.text("requestId");
  if (!id) return std::unexpected(id.error());
  auto client = signed_in_client(app);
  if (!client) return std::unexpected(client.error());
  const auto conversation = prefs_snapshot(*app.state).conversation_id;
  begin(app, *id);
  auto reply = server::run_cancellable<server::ConfirmReply>(
      app.state->active_request, *id, [&](const server::http::CancelToken& cancel) {
        return server::post_confirm(*client, *action, conversation, *id, &cancel);
      });
  return finish(app, *id, reply);
}

platform::CommandResult regenerate_reply(app::App& app, const Args& args) {
  auto id = args.text("requestId");
  if (!id) return std::unexpected(id.error());
  auto client = signed_in_client(app);
  if (!client) return std::unexpected(client.error());
  const auto conversation = prefs_snapshot(*app.state).conversation_id;
  if (!conversation) return std::unexpected(std::string("Choose a saved conversation first."));
  begin(app, *id);
  auto reply = server::run_cancellable<server::ChatReply>(
      app.state->active_request, *id, [&](const server::http::CancelToken& cancel) {
        return server::post_regenerate(*client, *conversation, *id, &cancel);
      });
  return finish(app, *id, reply);
}

platform::CommandResult interrupt_chat(app::App& app, const Args& args) {
  auto arg = args.text("requestId");
  if (!arg) return std::unexpected(arg.error());
  auto id = app::record_id_check(*arg);
  if (!id) return std::unexpected(id.error());
  (void)server::finish_request(app.state->active_request, *id);
  if (app.voice) voice::stop_playback(*app.voice->player);
  auto client = signed_in_client(app);
  if (!client) return std::unexpected(client.error());
  if (auto cancelled = server::cancel_request_on_server(*client, *id); !cancelled)
    return std::unexpected(map_api_error(app, cancelled.error()));
  return unit();
}

platform::CommandResult decline(app::App& app, const Args& args) {
  auto action = args.text("actionId");
  if (!action) return std::unexpected(action.error());
  auto client = signed_in_client(app);
  if (!client) return std::unexpected(client.error());
  if (auto declined = server::decline_action(*client, *action); !declined)
    return std::unexpected(map_api_error(app, declined.error()));
  return unit();
}

platform::CommandResult stop_run(app::App& app, const Args& args) {
  auto arg = args.text("runId");
  if (!arg) return std::unexpected(arg.error());
  auto id = app::record_id_check(*arg);
  if (!id) return std::unexpected(id.error());
  auto client = signed_in_client(app);
  if (!client) return std::unexpected(client.error());
  auto reply = server::cancel_run(*client, *id);
  if (!reply) return std::unexpected(map_api_error(app, reply.error()));
  return json_reply(*reply);
}

platform::CommandResult conversations(app::App& app, const Args&) {
  auto client = signed_in_client(app);
  if (!client) return std::unexpected(client.error());
  auto reply = server::list_conversations(*client);
  if (!reply) return std::unexpected(map_api_error(app, reply.error()));
  return json_reply(*reply);
}

platform::CommandResult select_conversation(app::App& app, const Args& args) {
  auto arg = args.text("conversationId");
  if (!arg) return std::unexpected(arg.error());
  auto id = app::record_id_check(*arg);
  if (!id) return std::unexpected(id.error());
  auto client = signed_in_client(app);
  if (!client) return std::unexpected(client.error());
  auto reply = server::conversation_messages(*client, *id);
  if (!reply) return std::unexpected(map_api_error(app, reply.error()));
  (void)set_selected_conversation(*app.state, *id);
  return json_reply(*reply);
}

}  // namespace kelvo::shell::commands
