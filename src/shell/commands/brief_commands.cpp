// Brief panel commands: the latest items and postponing a news item.
#include "app/app.h"
#include "server/api/endpoints.h"
#include "shell/account.h"
#include "shell/commands/bodies.h"

namespace kelvo::shell::commands {

platform::CommandResult latest_briefs(app::App& app, const Args&) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& n : app.state->recent_briefs.get())
    list.push_back(server::write_record_ordered(n));
  return platform::Reply(std::move(list));
}

platform::CommandResult news_later(app::App& app, const Args& args) {
  auto id = args.text("id");
  if (!id) return std::unexpected(id.error());
  auto client = signed_in_client(app);
  if (!client) return std::unexpected(client.error());
  auto reply = server::news_later(*client, *id);
  // The reply is read as {"message": text}; other keys are ignored.
  if (reply &&
      !(reply->is_object() && reply->contains("message") && (*reply)["message"].is_string()))
    reply = std::unexpected(server::ApiError::network("unexpected reply: missing field `message`"));
  if (!reply) return std::unexpected(map_api_error(app, reply.error()));
  return platform::Reply(nlohmann::ordered_json((*reply)["message"].get<std::string>()));
}

}  // namespace kelvo::shell::commands
