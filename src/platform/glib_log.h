#pragma once
// Routes GLib's log messages (GTK, WebKit, GIO) into the log facility under their domains.

namespace kelvo::platform {

void route_glib_logs();

}  // namespace kelvo::platform
