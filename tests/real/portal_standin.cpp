// A desktop's global-shortcuts portal back end for tests, behind the real portal front end: it
// accepts every session and binding at once, describes each trigger as "Test <preferred
// trigger>", and prints "session <path>", "bound <path> <id>=<trigger> ...", "declined <path>",
// "closed <path>" and "ended <path>" as they come. Its control interface (same object):
// `Activate(id)` and `Deactivate(id)` signal the shortcut in every session it ever made, oldest
// first (the front end passes on only those it still holds open); `DeclineNext()` makes the next
// binding be declined, as a user would in the desktop's dialog; `HoldNext()` leaves the next
// binding unanswered for good ("held <path>"), as a desktop whose dialog never comes;
// `EndSession()` ends the newest open session from the desktop's side. Ends on SIGTERM.
#include <gio/gio.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "real/run_until_sigterm.h"

namespace {

constexpr const char* kName = "org.freedesktop.impl.portal.desktop.kelvotest";
constexpr const char* kPath = "/org/freedesktop/portal/desktop";
constexpr const char* kShortcuts = "org.freedesktop.impl.portal.GlobalShortcuts";

constexpr const char* kXml = R"xml(<node>
  <interface name="org.freedesktop.impl.portal.GlobalShortcuts">
    <method name="CreateSession">
      <arg type="o" name="handle" direction="in"/><arg type="o" name="session_handle" direction="in"/>
      <arg type="s" name="app_id" direction="in"/><arg type="a{sv}" name="options" direction="in"/>
      <arg type="u" name="response" direction="out"/><arg type="a{sv}" name="results" direction="out"/>
    </method>
    <method name="BindShortcuts">
      <arg type="o" name="handle" direction="in"/><arg type="o" name="session_handle" direction="in"/>
      <arg type="a(sa{sv})" name="shortcuts" direction="in"/><arg type="s" name="parent_window" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="u" name="response" direction="out"/><arg type="a{sv}" name="results" direction="out"/>
    </method>
    <method name="ListShortcuts">
      <arg type="o" name="handle" direction="in"/><arg type="o" name="session_handle" direction="in"/>
      <arg type="u" name="response" direction="out"/><arg type="a{sv}" name="results" direction="out"/>
    </method>
    <signal name="Activated">
      <arg type="o" name="session_handle"/><arg type="s" name="shortcut_id"/>
      <arg type="t" name="timestamp"/><arg type="a{sv}" name="options"/>
    </signal>
    <signal name="Deactivated">
      <arg type="o" name="session_handle"/><arg type="s" name="shortcut_id"/>
      <arg type="t" name="timestamp"/><arg type="a{sv}" name="options"/>
    </signal>
    <signal name="ShortcutsChanged">
      <arg type="o" name="session_handle"/><arg type="a(sa{sv})" name="shortcuts"/>
    </signal>
    <property name="version" type="u" access="read"/>
  </interface>
  <interface name="org.kelvo.test.PortalControl">
    <method name="Activate"><arg type="s" name="id" direction="in"/></method>
    <method name="Deactivate"><arg type="s" name="id" direction="in"/></method>
    <method name="DeclineNext"/>
    <method name="HoldNext"/>
    <method name="EndSession"/>
  </interface>
</node>)xml";

constexpr const char* kSessionXml = R"xml(<node>
  <interface name="org.freedesktop.impl.portal.Session">
    <method name="Close"/>
    <signal name="Closed"/>
    <property name="version" type="u" access="read"/>
  </interface>
</node>)xml";

GDBusNodeInfo* g_info = nullptr;
GDBusNodeInfo* g_session_info = nullptr;
std::map<std::string, guint> g_sessions;  // the open ones: path -> registration
std::vector<std::string> g_made;          // every session made, oldest first
bool g_decline_next = false;
bool g_hold_next = false;
std::vector<GDBusMethodInvocation*> g_held;  // bindings never answered
GVariant* g_bound = nullptr;                 // the newest binding's results, a(sa{sv})

void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

void session_call(GDBusConnection* bus, const char*, const char* path, const char*,
                  const char* method, GVariant*, GDBusMethodInvocation* invocation, gpointer) {
  if (auto it = g_sessions.find(path); std::string(method) == "Close" && it != g_sessions.end()) {
    say(std::string("closed ") + path);
    g_dbus_connection_unregister_object(bus, it->second);
    g_sessions.erase(it);
  }
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* session_property(GDBusConnection*, const char*, const char*, const char*, const char*,
                           GError**, gpointer) {
  return g_variant_new_uint32(1);
}

const GDBusInterfaceVTable kSessionVTable = {session_call, session_property, nullptr, {}};

void emit(GDBusConnection* bus, const char* signal, const char* id) {
  for (const std::string& session : g_made)
    g_dbus_connection_emit_signal(
        bus, nullptr, kPath, kShortcuts, signal,
        g_variant_new("(ost@a{sv})", session.c_str(), id,
                      static_cast<guint64>(g_get_monotonic_time() / 1000),
                      g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0)),
        nullptr);
}

// The desktop ends the newest open session: its Closed signal, and it is gone.
void end_session(GDBusConnection* bus) {
  for (auto made = g_made.rbegin(); made != g_made.rend(); ++made) {
    auto it = g_sessions.find(*made);
    if (it == g_sessions.end()) continue;
    g_dbus_connection_emit_signal(bus, nullptr, it->first.c_str(),
                                  "org.freedesktop.impl.portal.Session", "Closed", nullptr,
                                  nullptr);
    say("ended " + it->first);
    g_dbus_connection_unregister_object(bus, it->second);
    g_sessions.erase(it);
    return;
  }
}

void call(GDBusConnection* bus, const char*, const char*, const char*, const char* method,
          GVariant* parameters, GDBusMethodInvocation* invocation, gpointer) {
  const std::string name = method;
  GVariantBuilder results;
  g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
  if (name == "CreateSession") {
    const char* session = nullptr;
    g_variant_get(parameters, "(&o&o&s@a{sv})", nullptr, &session, nullptr, nullptr);
    g_sessions[session] = g_dbus_connection_register_object(
        bus, session, g_session_info->interfaces[0], &kSessionVTable, nullptr, nullptr, nullptr);
    g_made.push_back(session);
    say(std::string("session ") + session);
  } else if (name == "BindShortcuts") {
    const char* session = nullptr;
    GVariantIter* shortcuts = nullptr;
    g_variant_get(parameters, "(&o&oa(sa{sv})&s@a{sv})", nullptr, &session, &shortcuts, nullptr,
                  nullptr);
    if (g_hold_next) {
      g_hold_next = false;
      g_variant_iter_free(shortcuts);
      g_variant_builder_clear(&results);
      say(std::string("held ") + session);
      g_held.push_back(invocation);
      return;
    }
    if (g_decline_next) {
      g_decline_next = false;
      g_variant_iter_free(shortcuts);
      say(std::string("declined ") + session);
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(ua{sv})", 1u, &results));
      return;
    }
    GVariantBuilder bound;
    g_variant_builder_init(&bound, G_VARIANT_TYPE("a(sa{sv})"));
    std::string line = std::string("bound ") + session;
    const char* id = nullptr;
    GVariant* properties = nullptr;
    while (g_variant_iter_loop(shortcuts, "(&s@a{sv})", &id, &properties)) {
      const char* description = "";
      const char* preferred = "";
      g_variant_lookup(properties, "description", "&s", &description);
      g_variant_lookup(properties, "preferred_trigger", "&s", &preferred);
      line += std::string(" ") + id + "=" + preferred;
      GVariantBuilder described;
      g_variant_builder_init(&described, G_VARIANT_TYPE_VARDICT);
      g_variant_builder_add(&described, "{sv}", "description", g_variant_new_string(description));
      g_variant_builder_add(&described, "{sv}", "trigger_description",
                            g_variant_new_string((std::string("Test ") + preferred).c_str()));
      g_variant_builder_add(&bound, "(sa{sv})", id, &described);
    }
    g_variant_iter_free(shortcuts);
    if (g_bound) g_variant_unref(g_bound);
    g_bound = g_variant_ref_sink(g_variant_builder_end(&bound));
    g_variant_builder_add(&results, "{sv}", "shortcuts", g_bound);
    say(line);
  } else if (name == "ListShortcuts") {
    if (g_bound) g_variant_builder_add(&results, "{sv}", "shortcuts", g_bound);
  } else {  // the control interface
    if (name == "Activate" || name == "Deactivate") {
      const char* id = nullptr;
      g_variant_get(parameters, "(&s)", &id);
      emit(bus, name == "Activate" ? "Activated" : "Deactivated", id);
    } else if (name == "DeclineNext") {
      g_decline_next = true;
    } else if (name == "HoldNext") {
      g_hold_next = true;
    } else {
      end_session(bus);
    }
    g_variant_builder_clear(&results);
    g_dbus_method_invocation_return_value(invocation, nullptr);
    return;
  }
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(ua{sv})", 0u, &results));
}

GVariant* property(GDBusConnection*, const char*, const char*, const char*, const char*, GError**,
                   gpointer) {
  return g_variant_new_uint32(1);
}

const GDBusInterfaceVTable kVTable = {call, property, nullptr, {}};

}  // namespace

int main() {
  g_info = g_dbus_node_info_new_for_xml(kXml, nullptr);
  g_session_info = g_dbus_node_info_new_for_xml(kSessionXml, nullptr);
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    std::fprintf(stderr, "no session bus: %s\n", error->message);
    return 1;
  }
  for (int i = 0; i < 2; ++i)
    g_dbus_connection_register_object(bus, kPath, g_info->interfaces[i], &kVTable, nullptr, nullptr,
                                      nullptr);
  g_bus_own_name_on_connection(
      bus, kName, G_BUS_NAME_OWNER_FLAGS_NONE,
      [](GDBusConnection*, const char*, gpointer) { say("ready"); },
      [](GDBusConnection*, const char*, gpointer) { std::exit(1); }, nullptr, nullptr);
  kelvo::testing::run_until_sigterm();
  return 0;
}
