#include "platform/linux/gio_browser.h"

#include <gio/gio.h>

namespace kelvo::platform::linux_impl {

std::expected<void, std::string> GioBrowser::open(std::string_view address) {
  const std::string uri(address);
  g_autoptr(GError) error = nullptr;
  // The address is handed over as one URI, never through a shell.
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error))
    return std::unexpected(std::string(error ? error->message : "no handler for the address"));
  return {};
}

}  // namespace kelvo::platform::linux_impl
