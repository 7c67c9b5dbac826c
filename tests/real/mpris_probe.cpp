// Both sides of the media keys: "serve NAME STATUS" plays a media player on the session bus
// (org.mpris.MediaPlayer2.NAME, PlaybackStatus STATUS) and prints "NAME <method>" for each
// player method called; "press ACTION" runs that media task through the Linux media control
// and prints its output, or its error with exit code 1.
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
  if (argc == 3 && std::string(argv[1]) == "press") {
    kelvo::platform::linux_impl::MprisMediaControl media;
    const auto outcome =
        kelvo::computer::run_media_task(&media, nlohmann::json{{"action", argv[2]}});
    if (!outcome.ok) {
      std::fprintf(stderr, "%s\n", outcome.error.c_str());
      return 1;
    }
    std::printf("%s\n", outcome.output.c_str());
    return 0;
  }
  std::fprintf(stderr, "usage: serve NAME STATUS | press ACTION\n");
  return 2;
}
