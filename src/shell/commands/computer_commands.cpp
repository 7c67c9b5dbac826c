// Commands of the computer tasks: the activity list, the approval prompt that waits and the
// answers to approval prompts.
#include "app/app.h"
#include "computer/computer.h"
#include "shell/commands/bodies.h"

namespace kelvo::shell::commands {

platform::CommandResult computer_activity(app::App& app, const Args&) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& record : computer::activity_snapshot(*app.computer))
    list.push_back(computer::to_json(record));
  return platform::Reply(std::move(list));
}

platform::CommandResult pending_approval(app::App& app, const Args&) {
  return platform::Reply(computer::waiting_request(*app.computer));
}

namespace {
platform::CommandResult answer(app::App& app, const Args& args, bool approved) {
  auto id = args.text("id");
  if (!id) return std::unexpected(id.error());
  // The token of the request the answer comes from: an answer for any other does nothing.
  auto token = args.text("token");
  if (!token) return std::unexpected(token.error());
  computer::answer_approval(app, *id, *token, approved);
  return unit();
}
}  // namespace

platform::CommandResult approve_task(app::App& app, const Args& args) {
  return answer(app, args, true);
}

platform::CommandResult deny_task(app::App& app, const Args& args) {
  return answer(app, args, false);
}

}  // namespace kelvo::shell::commands
