#include "shell/windows.h"

#include "app/app.h"

namespace kelvo::shell {

void close_window_now(app::App& app, std::string_view label) {
  if (!app.services.host.has_window(label)) return;
  if (!app.services.host.destroy_window(label)) (void)app.services.host.hide_window(label);
}

}  // namespace kelvo::shell
