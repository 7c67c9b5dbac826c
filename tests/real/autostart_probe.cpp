// Turns launch at log-in on or off with the XDG service, as the program registers it
// (arguments ["--hidden"]), and prints "ok" or the error.
#include <cstdio>
#include <string>

#include "platform/linux/xdg_autostart.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  kelvo::platform::linux_impl::XdgAutostart autostart({"--hidden"});
  const std::string what = argv[1];
  auto result = what == "on" ? autostart.enable() : autostart.disable();
  if (!result) {
    std::printf("error %s\n", result.error().c_str());
    return 1;
  }
  std::printf("ok\n");
  return 0;
}
