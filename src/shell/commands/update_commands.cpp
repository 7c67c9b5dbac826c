// The update commands. Their `server` argument is read (a wrong type is refused) and not used.
#include "app/app.h"
#include "shell/commands/bodies.h"
#include "shell/updates.h"

namespace kelvo::shell::commands {

platform::CommandResult check_update(app::App& app, const Args& args) {
  if (auto server = args.optional_text("server"); !server) return std::unexpected(server.error());
  auto found = check_for_update(app);
  if (!found) return std::unexpected(std::move(found.error()));
  if (!*found) return unit();
  return platform::Reply(nlohmann::ordered_json((*found)->version));
}

platform::CommandResult install_update(app::App& app, const Args& args) {
  if (auto server = args.optional_text("server"); !server) return std::unexpected(server.error());
  if (auto installed = shell::install_update(app); !installed)
    return std::unexpected(std::move(installed.error()));
  return unit();
}

}  // namespace kelvo::shell::commands
