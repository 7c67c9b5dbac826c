// Account commands: the session, sign-out, the default server and web links.
#include <fstream>

#include "app/app.h"
#include "base/log.h"
#include "base/utf8.h"
#include "computer/computer.h"
#include "server/api/endpoints.h"
#include "server/auth/address.h"
#include "server/auth/url.h"
#include "server/session_store.h"
#include "shell/account.h"
#include "shell/commands/bodies.h"
#include "voice/meetings.h"
#include "voice/voice.h"

namespace kelvo::shell::commands {

platform::CommandResult sign_in(app::App& app, const Args& args) {
  auto typed = args.text("serverUrl");
  if (!typed) return std::unexpected(typed.error());
  auto email = args.text("email");
  if (!email) return std::unexpected(email.error());
  auto password = args.text("password");
  if (!password) return std::unexpected(password.error());

  auto address = server::normalize_server_url(*typed);
  if (!address) return std::unexpected(address.error());
  server::ApiClient anonymous = server::new_api_client(*address, "");
  anonymous.timeouts = app.timing.api;
  auto token = server::request_token(anonymous, std::string(base::trim_space(*email)), *password);
  if (!token) return std::unexpected(server::user_message(server::sign_in_error(token.error())));

  const server::Session session{*address, token->token};
  if (auto saved = server::save_session(app.services.credentials, session); !saved)
    return std::unexpected(saved.error());
  app.state->current_session.set(session);
  (void)record_sign_in_server(*app.state, *address);
  app.services.host.emit("signed-in", nullptr);
  after_sign_in(app);
  computer::rearm_computer_loop(app);
  return platform::Reply(nlohmann::ordered_json{{"server_url", *address}});
}

platform::CommandResult open_signup(app::App& app, const Args& args) {
  auto typed = args.text("serverUrl");
  if (!typed) return std::unexpected(typed.error());
  auto address = server::normalize_server_url(*typed);
  if (!address) return std::unexpected(address.error());
  auto parsed = server::parse_url(server::join_url(*address, "/signup"));
  if (!parsed) return std::unexpected(std::string("That Kelvo address isn't valid."));
  if (auto opened = open_in_browser(app, parsed->text); !opened) {
    log::warn(log::kApp, "open browser: {}", opened.error());
    return std::unexpected("Couldn't open your browser. Go to " + parsed->text +
                           " to create an account.");
  }
  return platform::Reply(nlohmann::ordered_json(parsed->text));
}

void sign_out(app::App& app, const Args&, platform::Responder respond) {
  end_session_then(app, [respond] { respond(unit()); });
}

platform::CommandResult session(app::App& app, const Args&) {
  auto url = session_info(app);
  if (!url) return unit();
  return platform::Reply(nlohmann::ordered_json{{"server_url", *url}});
}

platform::CommandResult default_server(app::App&, const Args&) {
  return platform::Reply(nlohmann::ordered_json(server::default_server()));
}

platform::CommandResult open_url(app::App& app, const Args& args) {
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

namespace {

// The steps of a reset after the stored sign-in is cleared: the marker, then the restart.
platform::CommandResult mark_reset_and_restart(app::App& app) {
  auto dir = app.services.folders.app_data_dir();
  if (!dir) return std::unexpected(dir.error());
  std::error_code ec;
  std::filesystem::create_directories(*dir, ec);
  if (ec) return std::unexpected(ec.message());
  {
    std::ofstream marker(*dir / "reset.pending", std::ios::binary | std::ios::trunc);
    marker << "reset";
    marker.close();
    if (!marker) return std::unexpected("couldn't write " + (*dir / "reset.pending").string());
  }
  app.services.host.restart();
  return unit();
}

}  // namespace

void reset_computer(app::App& app, const Args&, platform::Responder respond) {
  const voice::MeetingState meeting = voice::meeting_snapshot(*app.meetings);
  if (meeting.active || meeting.saving)
    return respond(
        std::unexpected(std::string("Finish saving your meeting before resetting this computer.")));
  if (app.state->voice_status_cache.with([](const app::VoiceStatus& s) { return s.downloading; }))
    return respond(
        std::unexpected(std::string("Wait for the voice download to finish before resetting.")));
  if (auto off = app.services.autostart.disable(); !off)
    return respond(std::unexpected(off.error()));
  clear_session_then(app, [&app, respond](std::expected<void, std::string> cleared) {
    if (!cleared) return respond(std::unexpected(cleared.error()));
    respond(mark_reset_and_restart(app));
  });
}

}  // namespace kelvo::shell::commands
