#include "platform/linux/realtimekit_broker.h"

#include <gio/gio.h>

#include "platform/linux/gobject_ptr.h"

namespace kelvo::platform::linux_impl {
namespace {

std::string failure(GError* error) {
  if (!error) return "RealtimeKit: no answer";
  g_dbus_error_strip_remote_error(error);
  return std::string("RealtimeKit: ") + error->message;
}

}  // namespace

std::expected<void, std::string> RealtimeKitBroker::make_thread_high_priority(
    std::uint64_t thread_id, int nice) {
  // A connection of our own for this one call: the shared system-bus connection would stay
  // open for the rest of the run, and by default it ends the process when the bus goes away.
  g_autoptr(GError) error = nullptr;
  g_autofree gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
  if (!address) return std::unexpected(failure(error));
  GObjectPtr<GDBusConnection> bus(g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error));
  if (!bus) return std::unexpected(failure(error));
  g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
      bus.get(), "org.freedesktop.RealtimeKit1", "/org/freedesktop/RealtimeKit1",
      "org.freedesktop.RealtimeKit1", "MakeThreadHighPriority",
      g_variant_new("(ti)", static_cast<guint64>(thread_id), static_cast<gint32>(nice)), nullptr,
      G_DBUS_CALL_FLAGS_NONE, static_cast<gint>(timeout_.count()), nullptr, &error);
  (void)g_dbus_connection_close_sync(bus.get(), nullptr, nullptr);
  if (!reply) return std::unexpected(failure(error));
  return {};
}

}  // namespace kelvo::platform::linux_impl
