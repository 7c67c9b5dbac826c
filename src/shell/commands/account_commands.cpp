// Account commands: the session, sign-out, the default server and web links.
#include <fstream>

#include "server/auth/address.h"
#include "server/session_store.h"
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

platform::CommandResult reset_computer(App& app, const Args&) {
  const voice::MeetingState meeting = voice::meeting_snapshot(*app.meetings);
  if (meeting.active || meeting.saving)
    return std::unexpected(std::string("Finish saving your meeting before resetting this computer."));
  if (app.state->voice_status_cache.with([](const VoiceStatus& s) { return s.downloading; }))
    return std::unexpected(std::string("Wait for the voice download to finish before resetting."));
  if (auto off = app.autostart.disable(); !off) return std::unexpected(off.error());
  if (auto cleared = server::clear_session(app.credentials); !cleared)
    return std::unexpected(cleared.error());
  auto dir = app.folders.app_data_dir();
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
  app.host.restart();
  return unit();
}

}  // namespace kelvo::shell::commands
