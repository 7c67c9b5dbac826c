#include "shell/windows.h"

#include "app/app.h"

namespace kelvo::shell {

void close_window_now(app::App& app, std::string_view label) {
  if (!app.host.has_window(label)) return;
  if (!app.host.destroy_window(label)) (void)app.host.hide_window(label);
}

}  // namespace kelvo::shell
