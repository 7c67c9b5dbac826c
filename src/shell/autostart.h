#pragma once
// Launch at log-in, on or off as the `autostart` preference says.

namespace kelvo::app {
struct App;
}

namespace kelvo::shell {

// A failure is logged as "autostart: {}" and goes no further.
void apply_autostart(app::App& app, bool on);

}  // namespace kelvo::shell
