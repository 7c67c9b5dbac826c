#pragma once
// Launch at log-in, on or off as the `autostart` preference says.

namespace kelvo::shell {

struct App;

// A failure is logged as "autostart: {}" and goes no further.
void apply_autostart(App& app, bool on);

}  // namespace kelvo::shell
