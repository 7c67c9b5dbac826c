// Account commands: the session, sign-out, the default server and web links.
#include "server/auth/address.h"
#include "shell/account.h"
#include "shell/app.h"
#include "shell/commands/bodies.h"
#include "shell/log.h"

namespace kelvo::shell::commands {

platform::CommandResult sign_out(App& app, const Args&) {
  end_session(app);
  return unit();
}

platform::CommandResult session(App& app, const Args&) {
  auto url = session_info(app);
  if (!url) return unit();
  return platform::Reply(nlohmann::ordered_json{{"server_url", *url}});
}

platform::CommandResult default_server(App&, const Args&) {
  return platform::Reply(nlohmann::ordered_json(server::default_server()));
}

platform::CommandResult open_url(App& app, const Args& args) {
  auto url = args.text("url");
  if (!url) return std::unexpected(url.error());
  auto address = server::parse_web_url(*url);
  if (!address) return std::unexpected(address.error());
  if (auto opened = open_in_browser(app, *address); !opened) {
    log::warn(log::kApp, "open browser: {}", opened.error());
    return std::unexpected("Couldn't open your browser. The link is " + *address);
  }
  return unit();
}

}  // namespace kelvo::shell::commands
