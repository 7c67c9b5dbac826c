#include "shell/account.h"

#include "computer/computer.h"
#include "server/session_store.h"
#include "shell/app.h"

namespace kelvo::shell {

void end_session(App& app) {
  server::forget_session(app.credentials);
  app.state->current_session.set(std::nullopt);
  (void)clear_conversation(*app.state);
  app.host.emit("session-expired", nullptr);
  computer::rearm_computer_loop(app);
}

std::optional<std::string> session_info(App& app) {
  return app.state->current_session.with(
      [](const std::optional<server::Session>& s) -> std::optional<std::string> {
        if (!s) return std::nullopt;
        return s->server_url;
      });
}

std::expected<void, std::string> open_in_browser(App& app, std::string_view address) {
  return app.browser.open(address);
}

}  // namespace kelvo::shell
