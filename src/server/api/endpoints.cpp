#include "server/api/endpoints.h"

#include <memory>

#include <fmt/format.h>

#include "base/utf8.h"
#include "server/api/path_segment.h"
#include "server/auth/address.h"

namespace kelvo::server {
namespace {

using Response = std::expected<http::Response, ApiError>;

Response send(const ApiClient& client, const char* method, std::string_view path,
              std::chrono::milliseconds timeout, const std::optional<nlohmann::json>& body,
              Cancel cancel = nullptr) {
  http::Request request = build_request(client, method, path, timeout);
  if (body) set_json_body(request, *body);
  return send_checked(client, request, cancel);
}

std::expected<nlohmann::json, ApiError> json_reply(Response response) {
  if (!response) return std::unexpected(std::move(response.error()));
  return read_json(*response);
}

template <typename T>
std::expected<T, ApiError> record_reply(Response response,
                                        std::string_view prefix = "unexpected reply: ") {
  if (!response) return std::unexpected(std::move(response.error()));
  return read_json_record<T>(*response, prefix);
}

std::expected<void, ApiError> discard(std::expected<nlohmann::json, ApiError> reply) {
  if (!reply) return std::unexpected(std::move(reply.error()));
  return {};
}

std::expected<void, ApiError> status_only(Response response) {
  if (!response) return std::unexpected(std::move(response.error()));
  return {};
}

std::expected<Bytes, ApiError> body_bytes(Response response) {
  if (!response) return std::unexpected(std::move(response.error()));
  return std::move(response->body);
}

// "/prefix/{id}/suffix" with the id as one encoded segment.
std::expected<std::string, ApiError> with_id(std::string_view prefix, std::string_view id,
                                             std::string_view suffix) {
  auto segment = path_segment(id);
  if (!segment) return std::unexpected(std::move(segment.error()));
  return fmt::format("{}{}{}", prefix, *segment, suffix);
}

}  // namespace

std::optional<std::string> check_chat_extras(std::size_t attachments,
                                             const std::vector<std::string>& links) {
  if (attachments > kMaxAttachments)
    return fmt::format("You can attach up to {} files to a message.", kMaxAttachments);
  if (links.size() > kMaxLinks)
    return fmt::format("You can add up to {} links to a message.", kMaxLinks);
  for (const std::string& link : links)
    if (!parse_web_url(link))
      return "Links must be web addresses starting with http:// or https://.";
  return std::nullopt;
}

nlohmann::json chat_request_body(const std::string& message,
                                 const std::optional<std::string>& conversation_id,
                                 const std::vector<Attachment>& attachments,
                                 const std::vector<std::string>& links) {
  nlohmann::json body = {{"message", message}, {"conversation_id", nullptr}};
  if (conversation_id) body["conversation_id"] = *conversation_id;
  if (!attachments.empty()) body["attachments"] = write_record_value(attachments);
  if (!links.empty()) body["links"] = links;
  return body;
}

std::expected<ChatReply, ApiError> post_regenerate(const ApiClient& client,
                                                   const std::string& conversation_id,
                                                   const std::string& request_id, Cancel cancel) {
  const nlohmann::json body = {{"message", "Rewrite the latest reply"},
                               {"conversation_id", conversation_id},
                               {"request_id", request_id}};
  return record_reply<ChatReply>(
      send(client, "POST", "/chat/regenerate", client.timeouts.reply, body, cancel), "");
}

std::expected<void, ApiError> cancel_request_on_server(const ApiClient& client,
                                                       std::string_view request_id) {
  auto path = with_id("/chat/requests/", request_id, "/cancel");
  if (!path) return std::unexpected(std::move(path.error()));
  return discard(post_json(client, *path, nlohmann::json::object()));
}

std::expected<ConfirmReply, ApiError> post_confirm(
    const ApiClient& client, const std::string& action_id,
    const std::optional<std::string>& conversation_id, const std::string& request_id,
    Cancel cancel) {
  nlohmann::json body = {
      {"action_id", action_id}, {"conversation_id", nullptr}, {"request_id", request_id}};
  if (conversation_id) body["conversation_id"] = *conversation_id;
  return post_json_typed<ConfirmReply>(client, "/confirm", body, cancel);
}

std::expected<void, ApiError> decline_action(const ApiClient& client, std::string_view action_id) {
  auto path = with_id("/api/activity/", action_id, "/decline");
  if (!path) return std::unexpected(std::move(path.error()));
  return discard(post_json(client, *path, nlohmann::json::object()));
}

std::expected<nlohmann::json, ApiError> cancel_run(const ApiClient& client,
                                                   std::string_view run_id) {
  auto path = with_id("/api/runs/", run_id, "/cancel");
  if (!path) return std::unexpected(std::move(path.error()));
  return post_json(client, *path, nlohmann::json::object());
}

std::expected<nlohmann::json, ApiError> list_conversations(const ApiClient& client) {
  return get_json(client, "/api/conversations");
}

std::expected<nlohmann::json, ApiError> conversation_messages(const ApiClient& client,
                                                              std::string_view conversation_id) {
  auto path = with_id("/api/conversations/", conversation_id, "/messages");
  if (!path) return std::unexpected(std::move(path.error()));
  return get_json(client, *path);
}

std::expected<TokenReply, ApiError> request_token(const ApiClient& anonymous,
                                                  const std::string& email,
                                                  const std::string& password) {
  ApiClient client = anonymous;
  client.token.clear();  // sign-in never carries a bearer token
  const nlohmann::json body = {{"email", email}, {"password", password}};
  auto response = send(client, "POST", "/auth/token", client.timeouts.ordinary, body);
  if (!response) return std::unexpected(sign_in_error(std::move(response.error())));
  return read_json_record<TokenReply>(*response, "");
}

std::expected<std::vector<Notice>, ApiError> poll_notices(const ApiClient& client,
                                                          std::string_view since) {
  const std::string path = "/notifications?since=" + query_value(since);
  return record_reply<std::vector<Notice>>(
      send(client, "GET", path, client.timeouts.ordinary, std::nullopt));
}

std::expected<nlohmann::json, ApiError> news_later(const ApiClient& client,
                                                   std::string_view news_id) {
  auto path = with_id("/api/news/", news_id, "/status");
  if (!path) return std::unexpected(std::move(path.error()));
  return post_json(client, *path, {{"status", "later"}});
}

std::expected<Announcement, ApiError> announce_news(
    const ApiClient& client, std::string_view news_id,
    const std::optional<std::string>& conversation_id) {
  auto path = with_id("/api/news/", news_id, "/announce");
  if (!path) return std::unexpected(std::move(path.error()));
  nlohmann::json body = {{"conversation_id", nullptr}};
  if (conversation_id) body["conversation_id"] = *conversation_id;
  return post_json_typed<Announcement>(client, *path, body);
}

std::expected<Bytes, ApiError> fetch_speech(const ApiClient& client, const std::string& text) {
  return body_bytes(
      send(client, "POST", "/voice/speak", client.timeouts.media, nlohmann::json{{"text", text}}));
}

std::expected<nlohmann::json, ApiError> voice_options(const ApiClient& client,
                                                      std::string_view page_token) {
  const std::string path = "/voice/options?page_token=" + query_value(page_token);
  return json_reply(send(client, "GET", path, client.timeouts.media, std::nullopt));
}

std::expected<nlohmann::json, ApiError> save_voice(const ApiClient& client,
                                                   const nlohmann::json& choices) {
  return post_json(client, "/voice/settings", choices);
}

std::expected<Bytes, ApiError> preview_voice(const ApiClient& client,
                                             const nlohmann::json& choices) {
  return body_bytes(send(client, "POST", "/voice/preview", client.timeouts.media, choices));
}

std::expected<VoiceTurn, ApiError> post_voice_turn(
    const ApiClient& client, Bytes wav, const std::string& request_id, bool speak,
    const std::optional<std::string>& conversation_id, Cancel cancel) {
  http::Request request = build_request(client, "POST", "/voice/turn", client.timeouts.media);
  request.form.push_back({"audio", std::move(wav), "utterance.wav", "audio/wav"});
  request.form.push_back({"request_id", request_id, std::nullopt, std::nullopt});
  request.form.push_back({"speak", speak ? "true" : "false", std::nullopt, std::nullopt});
  if (conversation_id)
    request.form.push_back({"conversation_id", *conversation_id, std::nullopt, std::nullopt});
  return record_reply<VoiceTurn>(send_checked(client, request, cancel));
}

UserInfo user_info_from_config(const DesktopConfig& config) {
  UserInfo info{"Kelvo", ""};
  if (config.agent_name) {
    const std::string_view name = base::trim_space(*config.agent_name);
    if (!name.empty()) info.agent_name = std::string(name);
  }
  if (config.user_name) info.user_name = std::string(base::trim_space(*config.user_name));
  return info;
}

std::expected<UserInfo, ApiError> fetch_desktop_config(const ApiClient& client) {
  auto config = record_reply<DesktopConfig>(
      send(client, "GET", "/desktop/config", client.timeouts.ordinary, std::nullopt));
  if (!config) return std::unexpected(std::move(config.error()));
  return user_info_from_config(*config);
}

std::expected<Languages, ApiError> get_languages(const ApiClient& client) {
  return record_reply<Languages>(
      send(client, "GET", "/desktop/languages", client.timeouts.ordinary, std::nullopt));
}

std::expected<Languages, ApiError> set_languages(const ApiClient& client,
                                                 const std::vector<std::string>& languages) {
  return post_json_typed<Languages>(client, "/desktop/languages", {{"languages", languages}});
}

std::expected<nlohmann::json, ApiError> get_appearance(const ApiClient& client) {
  return get_json(client, "/appearance");
}

std::expected<Bytes, ApiError> download_capped(const ApiClient& client,
                                               std::string_view path_and_query, std::size_t cap) {
  http::Request request = build_request(client, "GET", path_and_query, client.timeouts.media);
  request.max_body = cap;
  auto sent = client.http->send(request);
  // Over the cap is the file's own refusal; an error answer over its cap keeps its status.
  if (!sent && sent.error().kind == http::Error::Kind::TooLarge &&
      http::is_success(sent.error().status))
    return std::unexpected(ApiError::refusal("This file is larger than Kelvo allows.", 413));
  return body_bytes(check_status(std::move(sent)));
}

std::string appearance_icon_path(std::string_view version) {
  return "/appearance/icon?v=" + query_value(version);
}

std::expected<std::string, ApiError> appearance_file_path(std::string_view name,
                                                          std::string_view version) {
  return with_id("/appearance/files/", name, "?v=" + query_value(version));
}

std::expected<Started, ApiError> start_meeting(const ApiClient& client,
                                               const std::optional<std::string>& title) {
  nlohmann::json body = {{"title", nullptr}, {"recording_consent", true}};
  if (title) body["title"] = *title;
  return post_json_typed<Started>(client, "/meetings", body);
}

std::expected<void, ApiError> upload_meeting_audio(const ApiClient& client,
                                                   std::string_view meeting_id, Bytes wav,
                                                   const std::string& file_name,
                                                   const std::string& source, double offset_s) {
  auto path = with_id("/meetings/", meeting_id, "/audio");
  if (!path) return std::unexpected(std::move(path.error()));
  http::Request request = build_request(client, "POST", *path, client.timeouts.media);
  request.form.push_back({"audio", std::move(wav), file_name, "audio/wav"});
  request.form.push_back({"source", source, std::nullopt, std::nullopt});
  request.form.push_back({"offset_s", fmt::format("{:.1f}", offset_s), std::nullopt, std::nullopt});
  return status_only(send_checked(client, request));
}

std::expected<void, ApiError> finish_meeting(const ApiClient& client, std::string_view meeting_id) {
  auto path = with_id("/meetings/", meeting_id, "/finish");
  if (!path) return std::unexpected(std::move(path.error()));
  return discard(post_json(client, *path, nlohmann::json::object()));
}

std::expected<DeviceInfo, ApiError> check_in_device(const ApiClient& client,
                                                    const DeviceCheckIn& device) {
  const nlohmann::json body = {{"device_key", device.device_key},
                               {"name", device.name},
                               {"platform", "linux"},
                               {"os_version", device.os_version},
                               {"app_version", "0.2.41"},
                               {"computer_access", device.computer_access},
                               {"data_access", device.data_access}};
  return post_json_typed<DeviceInfo>(client, "/desktop/device", body);
}

std::expected<TasksReply, ApiError> poll_tasks(const ApiClient& client,
                                               std::string_view device_key) {
  const std::string path = "/desktop/tasks?device_key=" + percent_encode(device_key) + "&wait=20";
  return record_reply<TasksReply>(
      send(client, "GET", path, client.timeouts.long_poll, std::nullopt));
}

std::expected<void, ApiError> report_task(const ApiClient& client, std::string_view task_id,
                                          const TaskReport& report) {
  auto path = with_id("/desktop/tasks/", task_id, "");
  if (!path) return std::unexpected(std::move(path.error()));
  nlohmann::json body = {{"device_key", report.device_key}, {"status", report.status}};
  if (report.outcome) {
    body["output"] = report.outcome->output;
    body["exit_code"] =
        report.outcome->exit_code ? nlohmann::json(*report.outcome->exit_code) : nlohmann::json();
    body["data"] = report.outcome->data;
  }
  if (report.error) body["error"] = *report.error;
  return status_only(send(client, "POST", *path, client.timeouts.ordinary, body));
}

}  // namespace kelvo::server
