#include "app/signed_in.h"

#include "app/app.h"

namespace kelvo::app {

std::expected<server::ApiClient, std::string> signed_in_client(App& app) {
  return app.state->current_session.with([&](const std::optional<server::Session>& s)
                                             -> std::expected<server::ApiClient, std::string> {
    if (!s) return std::unexpected(std::string(kSignInFirst));
    server::ApiClient client = server::new_api_client(s->server_url, s->token);
    client.timeouts = app.timing.api;
    return client;
  });
}

std::string map_api_error(App& app, const server::ApiError& error) {
  if (error.kind == server::ApiError::Kind::SessionExpired) {
    app.sink.end_session(app);
    return "Your Kelvo session has ended. Please sign in again.";
  }
  return server::user_message(error);
}

}  // namespace kelvo::app
