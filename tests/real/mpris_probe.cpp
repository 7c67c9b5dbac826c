// Both sides of the media keys: "serve NAME STATUS" plays a media player on the session bus
// (org.mpris.MediaPlayer2.NAME, PlaybackStatus STATUS) and prints "NAME <method>" for each
// player method called; "press ACTION..." runs those media tasks one after the other through
// one Linux media control and prints the output of each, followed by "clients" and the indices
// of this process's clients of the sound server at that moment; on an error it prints it and
// exits with code 1.
#include <gio/gio.h>

#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "computer/media.h"
#include "platform/linux/mpris_media_control.h"
#include "support/bus_service.h"

namespace {

constexpr const char* kInterface = R"(<node>
  <interface name="org.mpris.MediaPlayer2.Player">
    <method name="PlayPause"/><method name="Next"/><method name="Previous"/>
    <property name="PlaybackStatus" type="s" access="read"/>
  </interface>
</node>)";

std::string g_name;
std::string g_status;

void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
             GVariant*, GDBusMethodInvocation* invocation, gpointer) {
  std::printf("%s %s\n", g_name.c_str(), method);
  std::fflush(stdout);
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* on_get(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GError**,
                 gpointer) {
  return g_variant_new_string(g_status.c_str());
}

// " INDEX" for each client of the sound server that this process's program has open.
std::string sound_server_clients() {
  FILE* list = popen("pactl list short clients 2>/dev/null", "r");
  if (!list) return {};
  std::string indices;
  char line[512];
  while (std::fgets(line, sizeof line, list)) {
    const std::string entry(line);
    if (entry.find("kelvo_mpris_probe") != std::string::npos)
      indices += " " + entry.substr(0, entry.find('\t'));
  }
  pclose(list);
  return indices;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "serve") {
    g_name = argv[2];
    g_status = argv[3];
    static const GDBusInterfaceVTable vtable = {on_call, on_get, nullptr, {}};
    const std::string bus_name = "org.mpris.MediaPlayer2." + g_name;
    return kelvo::testing::serve_on_bus(G_BUS_TYPE_SESSION, bus_name.c_str(),
                                        "/org/mpris/MediaPlayer2", kInterface, vtable, "owned");
  }
  if (argc >= 3 && std::string(argv[1]) == "press") {
    kelvo::platform::linux_impl::MprisMediaControl media;
    for (int i = 2; i < argc; ++i) {
      const auto outcome =
          kelvo::computer::run_media_task(&media, nlohmann::json{{"action", argv[i]}});
      if (!outcome.ok) {
        std::fprintf(stderr, "%s\n", outcome.error.c_str());
        return 1;
      }
      std::printf("%s\nclients%s\n", outcome.output.c_str(), sound_server_clients().c_str());
    }
    return 0;
  }
  std::fprintf(stderr, "usage: serve NAME STATUS | press ACTION\n");
  return 2;
}
