// Grabs the shortcuts named on the command line with the X11 service and reports on stdout:
// "registered <text>" or "error <text>: <message>" for each, then "pressed <text>" and
// "released <text>" as keys come. Ends on SIGTERM.
#include <glib-unix.h>

#include <csignal>
#include <cstdio>
#include <string>

#include "platform/linux/x11_shortcuts.h"
#include "real/run_until_sigterm.h"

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
    auto registered = parsed ? shortcuts.register_shortcut(*parsed, {argv[i], argv[i]})
                             : std::expected<void, std::string>(std::unexpected(parsed.error()));
    if (registered)
      std::printf("registered %s\n", shortcut_text(*parsed).c_str());
    else
      std::printf("error %s: %s\n", argv[i], registered.error().c_str());
    std::fflush(stdout);
  }
  kelvo::testing::run_until_sigterm();
  (void)shortcuts.unregister_all();
  return 0;
}
