#include "shell/account.h"

#include "app/app.h"
#include "computer/computer.h"
#include "server/session_store.h"
#include "shell/agent_name.h"
#include "shell/appearance.h"
#include "shell/briefs.h"

namespace kelvo::shell {

namespace {

// end_session after the stored sign-in is gone.
void drop_session(app::App& app) {
  app.state->current_session.set(std::nullopt);
  (void)clear_conversation(*app.state);
  clear_appearance_cache(app);
  app.services.host.emit("session-expired", nullptr);
  computer::rearm_computer_loop(app);
}

}  // namespace

void end_session(app::App& app) {
  server::forget_session(app.services.credentials);
  drop_session(app);
}

void end_session_then(app::App& app, std::function<void()> then) {
  app.runtime.spawn_blocking([&app, then = std::move(then)] {
    server::forget_session(app.services.credentials);
    app.services.host.post_to_main([&app, then] {
      drop_session(app);
      then();
    });
  });
}

void clear_session_then(app::App& app, std::function<void(std::expected<void, std::string>)> then) {
  app.runtime.spawn_blocking([&app, then = std::move(then)] {
    auto cleared = server::clear_session(app.services.credentials);
    app.services.host.post_to_main([then, cleared] { then(cleared); });
  });
}

void after_sign_in(app::App& app) {
  app.runtime.spawn([&app] {
    refresh_agent_name(app);
    poll_notifications(app);
  });
}

std::optional<std::string> session_info(app::App& app) {
  return app.state->current_session.with(
      [](const std::optional<server::Session>& s) -> std::optional<std::string> {
        if (!s) return std::nullopt;
        return s->server_url;
      });
}

std::expected<void, std::string> open_in_browser(app::App& app, std::string_view address) {
  return app.services.browser.open(address);
}

}  // namespace kelvo::shell
