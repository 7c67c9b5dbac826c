#include "shell/autostart.h"

#include "app/app.h"
#include "base/log.h"

namespace kelvo::shell {

void apply_autostart(app::App& app, bool on) {
  auto changed = on ? app.services.autostart.enable() : app.services.autostart.disable();
  if (!changed) log::warn(log::kApp, "autostart: {}", changed.error());
}

}  // namespace kelvo::shell
