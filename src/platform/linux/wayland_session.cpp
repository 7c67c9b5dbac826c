#include "platform/linux/wayland_session.h"

#include <cstdlib>
#include <cstring>

namespace kelvo::platform::linux_impl {

bool wayland_session() {
  const char* type = std::getenv("XDG_SESSION_TYPE");
  const char* display = std::getenv("WAYLAND_DISPLAY");
  return (type && std::strcmp(type, "wayland") == 0) || (display && *display);
}

}  // namespace kelvo::platform::linux_impl
