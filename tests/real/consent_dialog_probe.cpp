// The GTK shell host's yes/no box, for consent_dialog.sh: asks twice with the meeting consent's
// title and prints "asked N" when each box is up and "answer N yes|no" when it is answered, then
// quits (exit 3 when nothing is answered within 60 s).
#include <cstdio>
#include <string>

#include <gtk/gtk.h>

#include "platform/linux/gtk_shell_host.h"

namespace {

using kelvo::platform::linux_impl::GtkShellHost;

GtkShellHost* g_host = nullptr;

void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

void ask(int round) {
  g_host->ask_yes_no("Start meeting recording?", "First paragraph.\n\nSecond paragraph.",
                     [round](bool yes) {
                       say("answer " + std::to_string(round) + (yes ? " yes" : " no"));
                       if (round == 1)
                         ask(2);
                       else
                         g_host->quit(0);
                     });
  g_host->post_to_main([round] { say("asked " + std::to_string(round)); });
}

}  // namespace

int main(int argc, char** argv) {
  if (auto display = kelvo::platform::linux_impl::open_display(); !display) {
    std::fprintf(stderr, "%s\n", display.error().c_str());
    return 1;
  }
  kelvo::platform::linux_impl::HostConfig config;
  config.identifier = "com.halvern.kelvo.consent-probe";
  config.argv.assign(argv, argv + argc);
  GtkShellHost host(std::move(config));
  g_host = &host;
  g_timeout_add_seconds(
      60,
      [](gpointer) -> gboolean {
        say("TIMEOUT");
        g_host->quit(3);
        return G_SOURCE_REMOVE;
      },
      nullptr);
  return host.run_event_loop([]() -> std::expected<void, std::string> {
    ask(1);
    return {};
  });
}
