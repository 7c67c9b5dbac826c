#include "platform/linux/portal_shortcuts.h"

#include <gio/gio.h>

#include <algorithm>
#include <map>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "platform/linux/keysym_names.h"

namespace kelvo::platform::linux_impl {
namespace {

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kShortcutsInterface = "org.freedesktop.portal.GlobalShortcuts";
constexpr const char* kRequestInterface = "org.freedesktop.portal.Request";
constexpr const char* kSessionInterface = "org.freedesktop.portal.Session";
// A method call returns a request handle at once; the answer (which may wait on the user)
// arrives later as the request's Response signal, unbounded.
constexpr int kCallTimeoutMs = 10000;

constexpr const char* kNoPortal =
    "this Wayland session doesn't let programs grab keys, and the desktop's portal offers no "
    "global shortcuts";

bool cancelled(const GError* error) {
  return g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
}

// The request object the portal answers on: its path is known before the call, so that the
// Response is subscribed to before it can be sent.
std::string request_path(GDBusConnection* bus, const std::string& token) {
  std::string sender = g_dbus_connection_get_unique_name(bus);
  if (!sender.empty() && sender[0] == ':') sender.erase(0, 1);
  std::ranges::replace(sender, '.', '_');
  return fmt::format("{}/request/{}/{}", kPortalPath, sender, token);
}

}  // namespace

std::string portal_trigger(const Shortcut& shortcut) {
  std::string text;
  if (shortcut.modifiers & Shortcut::Control) text += "CTRL+";
  if (shortcut.modifiers & Shortcut::Alt) text += "ALT+";
  if (shortcut.modifiers & Shortcut::Shift) text += "SHIFT+";
  if (shortcut.modifiers & Shortcut::Super) text += "LOGO+";
  return text + keysym_name(shortcut);
}

struct PortalShortcuts::Impl {
  enum class Portal { Unknown, Present, Missing };
  struct Wanted {
    Shortcut shortcut;
    ShortcutPurpose purpose;
  };

  GDBusConnection* bus = nullptr;
  GCancellable* cancel = g_cancellable_new();
  ShortcutHandler handler;
  Portal portal = Portal::Unknown;
  std::string missing_reason = kNoPortal;
  std::vector<Wanted> wanted;
  guint rebind_source = 0;
  guint signals = 0;
  unsigned generation = 0;

  // The session of the current generation, once created, and what binding it gave.
  std::string session;
  bool bound = false;
  std::string failure;                          // why the current binding failed
  std::map<std::string, std::string> triggers;  // id -> the desktop's description
  // Requests waiting for their Response, by generation. A replaced generation's request is left
  // to answer: what it answers no longer counts, and a session it made is closed.
  std::map<unsigned, guint> responses;

  Impl() {
    GError* error = nullptr;
    bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
      portal = Portal::Missing;
      missing_reason = fmt::format("{} (no session bus: {})", kNoPortal, error->message);
      g_error_free(error);
      return;
    }
    signals = g_dbus_connection_signal_subscribe(bus, kPortal, kShortcutsInterface, nullptr,
                                                 kPortalPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                 &Impl::on_signal, this, nullptr);
    // Whether the portal offers shortcuts: its interface answers for its version.
    g_dbus_connection_call(bus, kPortal, kPortalPath, "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", kShortcutsInterface, "version"),
                           G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, cancel,
                           &Impl::on_version, this);
  }

  ~Impl() {
    g_cancellable_cancel(cancel);
    if (rebind_source) g_source_remove(rebind_source);
    if (bus) {
      for (auto& [gen, id] : responses) g_dbus_connection_signal_unsubscribe(bus, id);
      if (signals) g_dbus_connection_signal_unsubscribe(bus, signals);
      close_session();
      g_object_unref(bus);
    }
    g_object_unref(cancel);
  }

  static void on_version(GObject* source, GAsyncResult* result, gpointer data) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (cancelled(error)) return g_error_free(error);
    auto* self = static_cast<Impl*>(data);
    if (reply) {
      g_variant_unref(reply);
      self->portal = Portal::Present;
      self->schedule_rebind();
    } else {
      self->portal = Portal::Missing;
      g_error_free(error);
    }
  }

  void schedule_rebind() {
    if (rebind_source || portal != Portal::Present) return;
    rebind_source = g_idle_add(
        [](gpointer data) -> gboolean {
          auto* self = static_cast<Impl*>(data);
          self->rebind_source = 0;
          self->rebind();
          return G_SOURCE_REMOVE;
        },
        this);
  }

  void close_session() {
    if (session.empty()) return;
    g_dbus_connection_call(bus, kPortal, session.c_str(), kSessionInterface, "Close", nullptr,
                           nullptr, G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr,
                           nullptr);
    session.clear();
  }

  // Drops the current session and starts binding what is wanted now in a new one.
  void rebind() {
    ++generation;
    close_session();
    bound = false;
    failure.clear();
    triggers.clear();
    if (wanted.empty()) return;
    const std::string token = fmt::format("kelvo_{}_{}", generation, g_random_int());
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    g_variant_builder_add(&options, "{sv}", "session_handle_token",
                          g_variant_new_string(token.c_str()));
    request("CreateSession", g_variant_new("(a{sv})", &options), token, &Impl::on_session);
  }

  using Answer = void (Impl::*)(guint32 response, GVariant* results);

  struct Pending {
    Impl* self;
    unsigned generation;
    Answer answer;
  };

  // Calls a portal method whose answer comes as the Response of request `token`.
  void request(const char* method, GVariant* parameters, const std::string& token, Answer answer) {
    const std::string path = request_path(bus, token);
    auto* pending = new Pending{this, generation, answer};
    responses[generation] = g_dbus_connection_signal_subscribe(
        bus, kPortal, kRequestInterface, "Response", path.c_str(), nullptr,
        G_DBUS_SIGNAL_FLAGS_NO_MATCH_RULE, &Impl::on_response, pending,
        [](gpointer p) { delete static_cast<Pending*>(p); });
    g_dbus_connection_call(bus, kPortal, kPortalPath, kShortcutsInterface, method, parameters,
                           G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, cancel,
                           &Impl::on_called, new Pending{this, generation, answer});
  }

  static void on_called(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (reply) return g_variant_unref(reply);
    if (!cancelled(error) && pending->generation == pending->self->generation)
      pending->self->fail(fmt::format("the desktop's shortcut service failed: {}", error->message));
    g_error_free(error);
  }

  static void on_response(GDBusConnection*, const char*, const char*, const char*, const char*,
                          GVariant* parameters, gpointer data) {
    const auto* pending = static_cast<const Pending*>(data);
    Impl* self = pending->self;
    const unsigned gen = pending->generation;
    const Answer answer = pending->answer;
    guint32 response = 2;
    GVariant* results = nullptr;
    g_variant_get(parameters, "(u@a{sv})", &response, &results);
    // Unsubscribing frees `pending`: everything needed was copied above.
    if (auto it = self->responses.find(gen); it != self->responses.end()) {
      g_dbus_connection_signal_unsubscribe(self->bus, it->second);
      self->responses.erase(it);
    }
    if (gen == self->generation)
      (self->*answer)(response, results);
    else
      self->close_stale(results);
    g_variant_unref(results);
  }

  // A session created for a generation that a rebind has replaced meanwhile.
  void close_stale(GVariant* results) {
    const char* handle = nullptr;
    if (!g_variant_lookup(results, "session_handle", "&o", &handle))
      g_variant_lookup(results, "session_handle", "&s", &handle);
    if (handle && g_variant_is_object_path(handle))
      g_dbus_connection_call(bus, kPortal, handle, kSessionInterface, "Close", nullptr, nullptr,
                             G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr, nullptr);
  }

  void fail(std::string why) {
    failure = std::move(why);
    bound = false;
  }

  void on_session(guint32 response, GVariant* results) {
    if (response != 0) return fail("the desktop refused a shortcut session");
    // The handle is an object path; some portal versions send it as a string.
    const char* handle = nullptr;
    if (!g_variant_lookup(results, "session_handle", "&o", &handle))
      g_variant_lookup(results, "session_handle", "&s", &handle);
    if (!handle || !g_variant_is_object_path(handle))
      return fail("the desktop's shortcut service gave no session");
    session = handle;

    GVariantBuilder shortcuts;
    g_variant_builder_init(&shortcuts, G_VARIANT_TYPE("a(sa{sv})"));
    for (const Wanted& w : wanted) {
      GVariantBuilder properties;
      g_variant_builder_init(&properties, G_VARIANT_TYPE_VARDICT);
      g_variant_builder_add(&properties, "{sv}", "description",
                            g_variant_new_string(w.purpose.description.c_str()));
      g_variant_builder_add(&properties, "{sv}", "preferred_trigger",
                            g_variant_new_string(portal_trigger(w.shortcut).c_str()));
      g_variant_builder_add(&shortcuts, "(sa{sv})", w.purpose.id.c_str(), &properties);
    }
    const std::string token = fmt::format("kelvo_bind_{}_{}", generation, g_random_int());
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    request("BindShortcuts",
            g_variant_new("(oa(sa{sv})sa{sv})", session.c_str(), &shortcuts, "", &options), token,
            &Impl::on_bound);
  }

  void on_bound(guint32 response, GVariant* results) {
    if (response == 1) return fail("it was declined in the desktop's dialog");
    if (response != 0) return fail("the desktop couldn't set it up");
    bound = true;
    GVariant* shortcuts = g_variant_lookup_value(results, "shortcuts", G_VARIANT_TYPE("a(sa{sv})"));
    if (shortcuts) {
      read_triggers(shortcuts);
      g_variant_unref(shortcuts);
    }
  }

  void read_triggers(GVariant* shortcuts) {
    triggers.clear();
    GVariantIter iter;
    g_variant_iter_init(&iter, shortcuts);
    const char* id = nullptr;
    GVariant* properties = nullptr;
    while (g_variant_iter_loop(&iter, "(&s@a{sv})", &id, &properties)) {
      const char* trigger = "";
      g_variant_lookup(properties, "trigger_description", "&s", &trigger);
      triggers[id] = trigger;
    }
  }

  static void on_signal(GDBusConnection*, const char*, const char*, const char*, const char* member,
                        GVariant* parameters, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    const std::string_view name = member;
    if (name == "ShortcutsChanged") {
      const char* handle = nullptr;
      GVariant* shortcuts = nullptr;
      g_variant_get(parameters, "(&o@a(sa{sv}))", &handle, &shortcuts);
      if (handle == self->session) self->read_triggers(shortcuts);
      g_variant_unref(shortcuts);
      return;
    }
    if (name != "Activated" && name != "Deactivated") return;
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(osta{sv})"))) return;
    const char* handle = nullptr;
    const char* id = nullptr;
    g_variant_get(parameters, "(&o&sta{sv})", &handle, &id, nullptr, nullptr);
    if (handle != self->session || !self->handler) return;
    auto it =
        std::ranges::find_if(self->wanted, [&](const Wanted& w) { return w.purpose.id == id; });
    if (it == self->wanted.end()) return;
    const Shortcut shortcut = it->shortcut;
    self->handler(shortcut, name == "Activated" ? ShortcutState::Pressed : ShortcutState::Released);
  }
};

PortalShortcuts::PortalShortcuts() : impl_(std::make_unique<Impl>()) {}
PortalShortcuts::~PortalShortcuts() = default;

void PortalShortcuts::set_handler(ShortcutHandler handler) { impl_->handler = std::move(handler); }

std::expected<void, std::string> PortalShortcuts::register_shortcut(
    const Shortcut& shortcut, const ShortcutPurpose& purpose) {
  Impl& s = *impl_;
  if (s.portal == Impl::Portal::Missing) return std::unexpected(s.missing_reason);
  if (std::ranges::any_of(s.wanted, [&](const Impl::Wanted& w) {
        return w.shortcut == shortcut || w.purpose.id == purpose.id;
      }))
    return std::unexpected(fmt::format("{} is registered already", shortcut_text(shortcut)));
  s.wanted.push_back({shortcut, purpose});
  s.schedule_rebind();
  return {};
}

std::expected<void, std::string> PortalShortcuts::unregister_all() {
  impl_->wanted.clear();
  impl_->schedule_rebind();
  return {};
}

std::string PortalShortcuts::note(std::string_view id) const {
  const Impl& s = *impl_;
  if (s.portal == Impl::Portal::Missing)
    return "This desktop doesn't let apps use global shortcuts, so Kelvo's shortcuts don't work "
           "here. Talk with the mic button or the tray menu instead.";
  if (std::ranges::none_of(s.wanted, [&](const Impl::Wanted& w) { return w.purpose.id == id; }))
    return {};
  if (!s.failure.empty())
    return fmt::format("Your desktop didn't set up this shortcut: {}.", s.failure);
  if (!s.bound) return "Your desktop hasn't confirmed this shortcut yet.";
  auto it = s.triggers.find(std::string(id));
  if (it == s.triggers.end()) return "Your desktop didn't set up this shortcut.";
  if (it->second.empty()) return "Your desktop set up this shortcut.";
  return fmt::format("Your desktop runs this shortcut with {}.", it->second);
}

}  // namespace kelvo::platform::linux_impl
