#pragma once
// The agent server's HTTP API: every request the program makes, with its method, path,
// time-out, body and reply. Ids placed in a path are percent-encoded as one segment.
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "server/api/api_client.h"
#include "server/records/account.h"
#include "server/records/chat.h"
#include "server/records/notice.h"

namespace kelvo::server {

inline constexpr std::size_t kMaxAttachments = 5;
inline constexpr std::size_t kMaxLinks = 5;
inline constexpr std::size_t kIconCap = 1'049'600;        // 1 MiB plus 1 KiB
inline constexpr std::size_t kModelFileCap = 22'020'096;  // 21 MiB

// The assistant's and the user's names for the pages.
struct UserInfo {
  std::string agent_name;  // never empty
  std::string user_name;
  bool operator==(const UserInfo&) const = default;

  static constexpr std::string_view kName = "UserInfo";
  static constexpr auto fields() {
    return std::tuple(field("agent_name", &UserInfo::agent_name, FieldKind::Required),
                      field("user_name", &UserInfo::user_name, FieldKind::Required));
  }
};

using Bytes = std::string;
using Cancel = const http::CancelToken*;

// Chat.
std::optional<std::string> check_chat_extras(std::size_t attachments,
                                             const std::vector<std::string>& links);
nlohmann::json chat_request_body(const std::string& message,
                                 const std::optional<std::string>& conversation_id,
                                 const std::vector<Attachment>& attachments,
                                 const std::vector<std::string>& links);
std::expected<ChatReply, ApiError> post_regenerate(const ApiClient& client,
                                                   const std::string& conversation_id,
                                                   const std::string& request_id,
                                                   Cancel cancel = nullptr);
std::expected<void, ApiError> cancel_request_on_server(const ApiClient& client,
                                                       std::string_view request_id);
std::expected<ConfirmReply, ApiError> post_confirm(
    const ApiClient& client, const std::string& action_id,
    const std::optional<std::string>& conversation_id, const std::string& request_id,
    Cancel cancel = nullptr);
std::expected<void, ApiError> decline_action(const ApiClient& client, std::string_view action_id);
std::expected<nlohmann::json, ApiError> cancel_run(const ApiClient& client,
                                                   std::string_view run_id);
std::expected<nlohmann::json, ApiError> list_conversations(const ApiClient& client);
std::expected<nlohmann::json, ApiError> conversation_messages(const ApiClient& client,
                                                              std::string_view conversation_id);

// Sign-in: the token request, sent without a session.
std::expected<TokenReply, ApiError> request_token(const ApiClient& anonymous,
                                                  const std::string& email,
                                                  const std::string& password);

// Briefs and news.
std::expected<std::vector<Notice>, ApiError> poll_notices(const ApiClient& client,
                                                          std::string_view since);
std::expected<nlohmann::json, ApiError> news_later(const ApiClient& client,
                                                   std::string_view news_id);
std::expected<Announcement, ApiError> announce_news(
    const ApiClient& client, std::string_view news_id,
    const std::optional<std::string>& conversation_id);

// Voice.
std::expected<Bytes, ApiError> fetch_speech(const ApiClient& client, const std::string& text);
std::expected<nlohmann::json, ApiError> voice_options(const ApiClient& client,
                                                      std::string_view page_token);
std::expected<nlohmann::json, ApiError> save_voice(const ApiClient& client,
                                                   const nlohmann::json& choices);
std::expected<Bytes, ApiError> preview_voice(const ApiClient& client,
                                             const nlohmann::json& choices);
std::expected<VoiceTurn, ApiError> post_voice_turn(
    const ApiClient& client, Bytes wav, const std::string& request_id, bool speak,
    const std::optional<std::string>& conversation_id, Cancel cancel = nullptr);

// Account and appearance.
UserInfo user_info_from_config(const DesktopConfig& config);
std::expected<UserInfo, ApiError> fetch_desktop_config(const ApiClient& client);
std::expected<Languages, ApiError> get_languages(const ApiClient& client);
std::expected<Languages, ApiError> set_languages(const ApiClient& client,
                                                 const std::vector<std::string>& languages);
std::expected<nlohmann::json, ApiError> get_appearance(const ApiClient& client);
// GET `path_and_query`; more body bytes than `cap` fail with 413 and keep nothing.
std::expected<Bytes, ApiError> download_capped(const ApiClient& client,
                                               std::string_view path_and_query, std::size_t cap);
std::string appearance_icon_path(std::string_view version);
std::expected<std::string, ApiError> appearance_file_path(std::string_view name,
                                                          std::string_view version);

// Meetings.
std::expected<Started, ApiError> start_meeting(const ApiClient& client,
                                               const std::optional<std::string>& title);
std::expected<void, ApiError> upload_meeting_audio(const ApiClient& client,
                                                   std::string_view meeting_id, Bytes wav,
                                                   const std::string& file_name,
                                                   const std::string& source, double offset_s);
std::expected<void, ApiError> finish_meeting(const ApiClient& client, std::string_view meeting_id);

// This computer as a device, and its tasks.
struct DeviceCheckIn {
  std::string device_key;
  std::string name;  // host name, empty when unknown
  std::string os_version;
  bool computer_access = false;
  bool data_access = false;  // the data switch and the computer switch together
};
struct TaskReport {
  std::string device_key;
  std::string status;
  struct Outcome {
    std::string output;
    std::optional<std::int64_t> exit_code;
    nlohmann::json data;
  };
  std::optional<Outcome> outcome;
  std::optional<std::string> error;
};
std::expected<DeviceInfo, ApiError> check_in_device(const ApiClient& client,
                                                    const DeviceCheckIn& device);
std::expected<TasksReply, ApiError> poll_tasks(const ApiClient& client,
                                               std::string_view device_key);
std::expected<void, ApiError> report_task(const ApiClient& client, std::string_view task_id,
                                          const TaskReport& report);

}  // namespace kelvo::server
