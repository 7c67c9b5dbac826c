#include "platform/linux/wayland_session.h"

#include <gdk/gdkx.h>

#include <cstdlib>
#include <cstring>

namespace kelvo::platform::linux_impl {

bool wayland_session() {
  const char* type = std::getenv("XDG_SESSION_TYPE");
  const char* display = std::getenv("WAYLAND_DISPLAY");
  return (type && std::strcmp(type, "wayland") == 0) || (display && *display);
}

bool windows_through_x11() { return GDK_IS_X11_DISPLAY(gdk_display_get_default()); }

}  // namespace kelvo::platform::linux_impl
