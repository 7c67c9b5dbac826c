// Grabs the shortcuts named on the command line with the X11 service and reports on stdout:
// "registered <text>" or "error <text>: <message>" for each, then "pressed <text>" and
// "released <text>" as keys come. Ends on SIGTERM.
#include <glib-unix.h>
#include <glib.h>

#include <csignal>
#include <cstdio>
#include <string>

#include "platform/linux/x11_shortcuts.h"

using namespace kelvo::platform;

int main(int argc, char** argv) {
  linux_impl::X11Shortcuts shortcuts;
  shortcuts.set_handler([](const Shortcut& s, ShortcutState state) {
    std::printf("%s %s\n", state == ShortcutState::Pressed ? "pressed" : "released",
                shortcut_text(s).c_str());
    std::fflush(stdout);
  });
  for (int i = 1; i < argc; ++i) {
    auto parsed = parse_shortcut(argv[i]);
    auto registered = parsed ? shortcuts.register_shortcut(*parsed)
                             : std::expected<void, std::string>(std::unexpected(parsed.error()));
    if (registered)
      std::printf("registered %s\n", shortcut_text(*parsed).c_str());
    else
      std::printf("error %s: %s\n", argv[i], registered.error().c_str());
    std::fflush(stdout);
  }
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_unix_signal_add(
      SIGTERM,
      [](gpointer l) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(l));
        return G_SOURCE_REMOVE;
      },
      loop);
  g_main_loop_run(loop);
  (void)shortcuts.unregister_all();
  return 0;
}
