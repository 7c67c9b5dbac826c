// A stand-in for the priority broker of Linux desktops: owns org.freedesktop.RealtimeKit1 on
// the system bus (DBUS_SYSTEM_BUS_ADDRESS), prints "owned" once it does, then
// "MakeThreadHighPriority <sender pid> <thread id> <priority>" for every request, and grants it
// without changing anything.
#include <gio/gio.h>

#include <cstdio>

#include "support/bus_service.h"

namespace {

constexpr const char* kXml = R"xml(<node>
  <interface name="org.freedesktop.RealtimeKit1">
    <method name="MakeThreadHighPriority">
      <arg name="thread" type="t" direction="in"/><arg name="priority" type="i" direction="in"/>
    </method>
  </interface>
</node>)xml";

void call(GDBusConnection* bus, const gchar* sender, const gchar*, const gchar*, const gchar*,
          GVariant* params, GDBusMethodInvocation* invocation, gpointer) {
  guint64 thread = 0;
  gint32 priority = 0;
  g_variant_get(params, "(ti)", &thread, &priority);
  guint32 pid = 0;
  GVariant* owner = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "GetConnectionUnixProcessID", g_variant_new("(s)", sender), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  if (owner) {
    g_variant_get(owner, "(u)", &pid);
    g_variant_unref(owner);
  }
  std::printf("MakeThreadHighPriority %u %llu %d\n", pid, static_cast<unsigned long long>(thread),
              priority);
  std::fflush(stdout);
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

}  // namespace

int main() {
  static const GDBusInterfaceVTable vtable = {call, nullptr, nullptr, {}};
  return kelvo::testing::serve_on_bus(G_BUS_TYPE_SYSTEM, "org.freedesktop.RealtimeKit1",
                                      "/org/freedesktop/RealtimeKit1", kXml, vtable, "owned");
}
