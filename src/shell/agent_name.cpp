#include "shell/agent_name.h"

#include "app/app.h"
#include "base/log.h"
#include "base/utf8.h"
#include "server/api/endpoints.h"
#include "shell/account.h"
#include "shell/voice_settings.h"

namespace kelvo::shell {
namespace {

void name_pass(app::App& app) {
  refresh_agent_name(app);
  app.runtime.after(app.timing.agent_name_period, [&app] { name_pass(app); });
}

}  // namespace

void apply_agent_name(app::App& app, std::string_view name) {
  std::string trimmed(base::trim_space(name));
  if (trimmed.empty()) trimmed = "Kelvo";
  if (trimmed == agent_name(*app.state)) return;
  (void)save_agent_name(*app.state, trimmed);
  spawn_load_wake_word(app);
  refresh_voice_status(app);
}

void refresh_agent_name(app::App& app) {
  auto client = signed_in_client(app);
  if (!client) return;
  auto info = server::fetch_desktop_config(*client);
  if (!info) {
    log::warn(log::kApp, "agent name: {}", server::user_message(info.error()));
    return;
  }
  apply_agent_name(app, info->agent_name);
}

void start_agent_name_loop(app::App& app) {
  app.runtime.spawn([&app] { name_pass(app); });
}

}  // namespace kelvo::shell
