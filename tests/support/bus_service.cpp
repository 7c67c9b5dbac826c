#include "support/bus_service.h"

#include <cstdio>

namespace kelvo::testing {

int serve_on_bus(GBusType bus_type, const char* name, const char* object_path,
                 const char* interface_xml, const GDBusInterfaceVTable& vtable,
                 const char* owned_line) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(bus_type, nullptr, &error);
  if (!bus) {
    std::fprintf(stderr, "no bus: %s\n", error->message);
    return 1;
  }
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(interface_xml, nullptr);
  g_dbus_connection_register_object(bus, object_path, node->interfaces[0], &vtable, nullptr,
                                    nullptr, nullptr);
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  struct Owner {
    GMainLoop* loop;
    const char* line;
  } owner{loop, owned_line};
  g_bus_own_name_on_connection(
      bus, name, G_BUS_NAME_OWNER_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, gpointer data) {
        std::printf("%s\n", static_cast<Owner*>(data)->line);
        std::fflush(stdout);
      },
      [](GDBusConnection*, const gchar*, gpointer data) {
        g_main_loop_quit(static_cast<Owner*>(data)->loop);
      },
      &owner, nullptr);
  g_main_loop_run(loop);
  return 0;
}

}  // namespace kelvo::testing
