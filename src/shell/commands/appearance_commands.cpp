// Appearance commands: the server's description, the icon and the character model's files.
#include "app/app.h"
#include "shell/appearance.h"
#include "shell/commands/bodies.h"

namespace kelvo::shell::commands {
namespace {

platform::CommandResult raw_bytes(std::expected<std::string, std::string> bytes) {
  if (!bytes) return std::unexpected(bytes.error());
  return platform::Reply(platform::Bytes(bytes->begin(), bytes->end()));
}

}  // namespace

platform::CommandResult appearance(app::App& app, const Args&) {
  auto json = shell::appearance(app);
  if (!json) return std::unexpected(json.error());
  return platform::Reply(nlohmann::ordered_json(*json));
}

platform::CommandResult appearance_icon(app::App& app, const Args& args) {
  auto version = args.optional_text("version");
  if (!version) return std::unexpected(version.error());
  return raw_bytes(shell::appearance_icon(app, *version));
}

platform::CommandResult appearance_file(app::App& app, const Args& args) {
  auto name = args.text("name");
  if (!name) return std::unexpected(name.error());
  auto version = args.text("version");
  if (!version) return std::unexpected(version.error());
  return raw_bytes(shell::appearance_file(app, *name, *version));
}

}  // namespace kelvo::shell::commands
