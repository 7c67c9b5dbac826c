// The process entry: sets the timer slack, opens the display, then runs the application with the
// Linux services.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/power.h"
#include "computer/tools/command.h"
#include "computer/tools/supervisor.h"
#include "context/app_context.h"
#include "context/csp.h"
#include "context/embedded_assets.h"
#include "context/icon.h"
#include "platform/glib_log.h"
#include "platform/linux/gio_browser.h"
#include "platform/linux/gtk_shell_host.h"
#include "platform/linux/libnotify_notifications.h"
#include "platform/linux/mpris_media_control.h"
#include "platform/linux/portal_shortcuts.h"
#include "platform/linux/pulse_audio_host.h"
#include "platform/linux/pulse_output.h"
#include "platform/linux/realtimekit_broker.h"
#include "platform/linux/restart.h"
#include "platform/linux/secret_store.h"
#include "platform/linux/sni_tray.h"
#include "platform/linux/wayland_session.h"
#include "platform/linux/web_engine_collector.h"
#include "platform/linux/web_engine_painting.h"
#include "platform/linux/x11_shortcuts.h"
#include "platform/linux/xdg_autostart.h"
#include "platform/linux/xdg_folders.h"
#include "shell/run.h"

namespace {

// The timer slack is set while this is the only thread, so that every thread copies it. This
// runs before the constructors of the shared libraries, some of which start threads of their
// own (the web engine's memory allocator does).
// The command supervisor of the computer tasks is this program too: it runs here, before any
// library's constructor (it needs none, and runs as root under the elevation tool), and ends
// the process itself.
void before_libraries(int argc, char** argv, char**) {
  if (int status = 0; kelvo::computer::tools::run_as_supervisor(argc, argv, status))
    std::_Exit(status);
  kelvo::app::set_process_timer_slack();
}
[[gnu::used, gnu::section(".preinit_array")]] void (*preinit)(int, char**,
                                                              char**) = before_libraries;

}  // namespace

int main(int argc, char** argv) {
  using namespace kelvo;
  computer::tools::set_supervisor_program(platform::linux_impl::program_file());
  // After a restart, the web processes of the image this one replaced.
  platform::linux_impl::reap_children_of_earlier_image();
  // Before any web process starts (it inherits the environment). Here, not before the
  // libraries: the C library's own start-up sets the environment back to what exec gave. Only
  // the web processes get these: every other process the program starts gets the environment
  // it was started with (base/start_environment.h).
  platform::linux_impl::paint_pages_on_cpu_without_graphics_card();
  platform::linux_impl::few_software_gl_threads_without_graphics_card();
  platform::linux_impl::few_collector_markers();
  static platform::linux_impl::RealtimeKitBroker priority_broker;
  std::vector<std::string> command_line(argv, argv + argc);
  if (auto display = platform::linux_impl::open_display(); !display) {
    std::fprintf(stderr, "%s\n", display.error().c_str());
    return 1;
  }
  platform::route_glib_logs();

  platform::linux_impl::HostConfig config;
  config.identifier = std::string(context::kIdentifier);
  config.pages = &context::embedded_pages();
  config.security_policy = std::string(context::kContentSecurityPolicy);
  config.default_icon =
      context::load_icon(context::embedded_icons(), context::icon_path(context::kWindowIconSize));
  config.argv = command_line;

  static platform::linux_impl::GtkShellHost host(std::move(config));
  static platform::linux_impl::SecretStore credentials;
  static platform::linux_impl::XdgFolders folders;
  static platform::linux_impl::GioBrowser browser;
  static platform::linux_impl::SniTray tray(host);
  // Where programs cannot grab keys, the desktop's portal binds the shortcuts.
  static const std::unique_ptr<platform::GlobalShortcuts> shortcuts =
      platform::linux_impl::wayland_session()
          ? std::unique_ptr<platform::GlobalShortcuts>(
                std::make_unique<platform::linux_impl::PortalShortcuts>())
          : std::make_unique<platform::linux_impl::X11Shortcuts>();
  // Launch at log-in starts the program hidden.
  static platform::linux_impl::XdgAutostart autostart({"--hidden"});
  static platform::linux_impl::LibnotifyNotifications notifications("Kelvo");
  static platform::linux_impl::MprisMediaControl media;
  return shell::run(
      {host, credentials, folders, browser, tray, *shortcuts, autostart, notifications,
       std::make_shared<platform::linux_impl::PulseOutput>(), &priority_broker, &media,
       std::make_shared<platform::linux_impl::PulseAudioHost>()},
      std::vector<std::string>(command_line.begin() + 1, command_line.end()));
}
