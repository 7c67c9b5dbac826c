#include "platform/linux/gio_browser.h"

#include <gio/gio.h>

#include <set>
#include <string>
#include <string_view>

#include "base/start_environment.h"

namespace kelvo::platform::linux_impl {
namespace {

// A launch context whose environment is the one the program was started with: GIO gives the
// program's own environment otherwise, with what the program set there for its web processes.
GAppLaunchContext* start_environment_context() {
  GAppLaunchContext* context = g_app_launch_context_new();
  std::set<std::string, std::less<>> started;
  for (char* const* entry = base::start_environment(); *entry; ++entry) {
    const std::string_view text = *entry;
    const std::size_t equals = text.find('=');
    if (equals == 0 || equals == std::string_view::npos) continue;
    const std::string name(text.substr(0, equals));
    g_app_launch_context_setenv(context, name.c_str(), *entry + equals + 1);
    started.insert(name);
  }
  g_auto(GStrv) current = g_get_environ();
  for (char** entry = current; entry && *entry; ++entry) {
    const std::string_view text = *entry;
    const std::string name(text.substr(0, text.find('=')));
    if (!started.contains(name)) g_app_launch_context_unsetenv(context, name.c_str());
  }
  return context;
}

}  // namespace

std::expected<void, std::string> GioBrowser::open(std::string_view address) {
  const std::string uri(address);
  g_autoptr(GAppLaunchContext) context = start_environment_context();
  g_autoptr(GError) error = nullptr;
  // The address is handed over as one URI, never through a shell.
  if (!g_app_info_launch_default_for_uri(uri.c_str(), context, &error))
    return std::unexpected(std::string(error ? error->message : "no handler for the address"));
  return {};
}

}  // namespace kelvo::platform::linux_impl
