#pragma once
// The assistant's name from the server: applied locally (wake phrase, voice status) and
// refreshed every 600 s.
#include <string_view>

namespace kelvo::app {
struct App;
}

namespace kelvo::shell {

// Makes a name from the server the current one: trimmed, "Kelvo" for blank; nothing happens
// when it equals the current name.
void apply_agent_name(app::App& app, std::string_view name);
// Fetches the name and applies it; failures are logged.
void refresh_agent_name(app::App& app);
// Refreshes now, then again each period after the refresh has ended. Returns at once.
void start_agent_name_loop(app::App& app);

}  // namespace kelvo::shell
