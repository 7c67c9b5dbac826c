// Settings-sheet commands that relay to the server: the user's details, the reply languages
// and the voice of the spoken replies.
#include "app/app.h"
#include "server/api/endpoints.h"
#include "shell/account.h"
#include "shell/agent_name.h"
#include "shell/commands/bodies.h"
#include "shell/read_aloud.h"

namespace kelvo::shell::commands {
namespace {

// The command's answer for a server call: `write` of its value, or the mapped error text.
template <typename T, typename Write>
platform::CommandResult answer(app::App& app, std::expected<T, server::ApiError> result,
                               Write write) {
  if (!result) return std::unexpected(map_api_error(app, result.error()));
  return platform::Reply(write(*result));
}

nlohmann::ordered_json as_ordered(const nlohmann::json& value) {
  return nlohmann::ordered_json(value);
}

}  // namespace

platform::CommandResult user_info(app::App& app, const Args&) {
  auto client = signed_in_client(app);
  if (!client) return std::unexpected(client.error());
  auto info = server::fetch_desktop_config(*client);
  if (info) apply_agent_name(app, info->agent_name);
  return answer(app, std::move(info),
                [](const server::UserInfo& u) { return server::write_record_ordered(u); });
}

platform::CommandResult get_languages(app::App& app, const Args&) {
  auto client = signed_in_client(app);
  if (!client) return std::unexpected(client.error());
  return answer(app, server::get_languages(*client),
                [](const server::Languages& l) { return server::write_record_ordered(l); });
}

platform::CommandResult set_languages(app::App& app, const Args& args) {
  auto languages = args.texts("languages");
  if (!languages) return std::unexpected(languages.error());
  auto client = signed_in_client(app);
  if (!client) return std::unexpected(client.error());
  return answer(app, server::set_languages(*client, *languages),
                [](const server::Languages& l) { return server::write_record_ordered(l); });
}

platform::CommandResult voice_options(app::App& app, const Args& args) {
  auto token = args.text("pageToken");
  if (!token) return std::unexpected(token.error());
  auto client = signed_in_client(app);
  if (!client) return std::unexpected(client.error());
  return answer(app, server::voice_options(*client, *token), as_ordered);
}

platform::CommandResult save_voice(app::App& app, const Args& args) {
  auto choices = args.any("choices");
  if (!choices) return std::unexpected(choices.error());
  auto client = signed_in_client(app);
  if (!client) return std::unexpected(client.error());
  return answer(app, server::save_voice(*client, *choices), as_ordered);
}

platform::CommandResult preview_voice(app::App& app, const Args& args) {
  auto choices = args.any("choices");
  if (!choices) return std::unexpected(choices.error());
  if (auto played = shell::preview_voice(app, *choices); !played)
    return std::unexpected(played.error());
  return unit();
}

}  // namespace kelvo::shell::commands
