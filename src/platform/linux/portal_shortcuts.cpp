#include "platform/linux/portal_shortcuts.h"

#include <gio/gio.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "base/log.h"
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
// How long the desktop may leave a binding unanswered before the user may ask it again (its
// dialog may wait on the user meanwhile).
constexpr guint kAnswerWaitS = 30;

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
  // Whether the portal offers shortcuts, as its last read of the version said. A missing portal
  // (not started yet at log-in, or without shortcuts) is read again whenever it appears.
  enum class Portal { Unknown, Present, Missing };
  struct Wanted {
    Shortcut shortcut;
    ShortcutPurpose purpose;
  };

  // What became of the binding of the current generation.
  enum class Binding {
    Pending,  // asked, not answered yet
    Bound,
    Failed,   // declined or failed: `failure` says why
    Closed,   // the desktop ended the session
    Stopped,  // the portal went away; bound again when it is back
  };

  GDBusConnection* bus = nullptr;
  GCancellable* cancel = g_cancellable_new();
  AnswerWait answer_wait;
  // Outlived by what is still to come for this object (a wait that elapses later).
  std::shared_ptr<int> alive = std::make_shared<int>(0);
  bool version_pending = false;
  bool unanswered = false;  // the pending binding waited its while without an answer
  ShortcutHandler handler;
  std::function<void()> note_handler;
  Portal portal = Portal::Unknown;
  std::string missing_reason = kNoPortal;
  std::vector<Wanted> wanted;
  guint rebind_source = 0;
  guint signals = 0;
  guint session_signals = 0;
  guint portal_watch = 0;
  std::string portal_owner;  // the portal's unique name while it runs
  unsigned generation = 0;

  // The session of the current generation, once created, and what binding it gave.
  std::string session;
  Binding binding = Binding::Pending;
  std::string failure;                          // why the current binding failed
  std::map<std::string, std::string> triggers;  // id -> the desktop's description
  // Requests waiting for their Response, by generation. A replaced generation's request is left
  // to answer: what it answers no longer counts, and a session it made is closed.
  std::map<unsigned, guint> responses;

  explicit Impl(AnswerWait wait) : answer_wait(std::move(wait)) {
    if (!answer_wait)
      answer_wait = [](std::function<void()> elapsed) {
        g_timeout_add_seconds_full(
            G_PRIORITY_DEFAULT, kAnswerWaitS,
            [](gpointer f) -> gboolean {
              (*static_cast<std::function<void()>*>(f))();
              return G_SOURCE_REMOVE;
            },
            new std::function<void()>(std::move(elapsed)),
            [](gpointer f) { delete static_cast<std::function<void()>*>(f); });
      };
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
    session_signals = g_dbus_connection_signal_subscribe(bus, kPortal, kSessionInterface, "Closed",
                                                         nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                         &Impl::on_session_closed, this, nullptr);
    // A portal that restarts (an update of the desktop, a crash) forgets our session.
    portal_watch = g_bus_watch_name_on_connection(bus, kPortal, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                  &Impl::on_portal_appeared,
                                                  &Impl::on_portal_vanished, this, nullptr);
    read_version();
  }

  // Whether the portal offers shortcuts: its interface answers for its version. The call starts
  // a portal that the bus starts on demand.
  void read_version() {
    version_pending = true;
    g_dbus_connection_call(bus, kPortal, kPortalPath, "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", kShortcutsInterface, "version"),
                           G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, cancel,
                           &Impl::on_version, this);
  }

  ~Impl() {
    g_cancellable_cancel(cancel);
    if (rebind_source) g_source_remove(rebind_source);
    if (bus) {
      if (portal_watch) g_bus_unwatch_name(portal_watch);
      drop_responses();
      if (signals) g_dbus_connection_signal_unsubscribe(bus, signals);
      if (session_signals) g_dbus_connection_signal_unsubscribe(bus, session_signals);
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
    self->version_pending = false;
    if (reply) {
      g_variant_unref(reply);
      if (self->portal == Portal::Missing)
        log::info(log::kApp, "the desktop's portal offers global shortcuts now");
      self->portal = Portal::Present;
      self->schedule_rebind();
    } else {
      // Until it appears (again): its name is watched.
      log::warn(log::kApp, "the desktop's portal offers no global shortcuts now: {}",
                error->message);
      g_error_free(error);
      self->portal = Portal::Missing;
      self->notify();
    }
  }

  void notify() {
    if (note_handler) note_handler();
  }

  void drop_responses() {
    for (auto& [gen, id] : responses) g_dbus_connection_signal_unsubscribe(bus, id);
    responses.clear();
  }

  // Until the new binding is answered, the old one's answer no longer tells the truth.
  void schedule_rebind() {
    if (portal != Portal::Present) return;
    binding = Binding::Pending;
    unanswered = false;
    failure.clear();
    triggers.clear();
    notify();
    if (rebind_source) return;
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

  // A portal not known to offer shortcuts is asked again once it runs; one that offered them
  // binds them again where it lost them.
  static void on_portal_appeared(GDBusConnection*, const char*, const char* owner, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    self->portal_owner = owner;
    if (self->portal != Portal::Present) {
      if (!self->version_pending) self->read_version();
    } else if (self->binding == Binding::Stopped) {
      self->schedule_rebind();
    }
  }

  // The session went with the portal: nothing of it answers or signals any more. A binding
  // that was declined or ended stays so; any other is bound again when the portal is back.
  static void on_portal_vanished(GDBusConnection*, const char*, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (self->portal_owner.empty()) return;
    self->portal_owner.clear();
    ++self->generation;
    self->drop_responses();
    self->session.clear();
    self->triggers.clear();
    if (self->binding == Binding::Pending || self->binding == Binding::Bound)
      self->binding = Binding::Stopped;
    self->notify();
  }

  static void on_session_closed(GDBusConnection*, const char*, const char* path, const char*,
                                const char*, GVariant*, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (self->session.empty() || path != self->session) return;
    ++self->generation;  // what is still on its way belongs to the closed session
    self->session.clear();
    self->triggers.clear();
    self->binding = Binding::Closed;
    self->notify();
  }

  // Drops the current session and starts binding what is wanted now in a new one.
  void rebind() {
    ++generation;
    close_session();
    if (wanted.empty()) return;
    const std::string token = fmt::format("kelvo_{}_{}", generation, g_random_int());
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    g_variant_builder_add(&options, "{sv}", "session_handle_token",
                          g_variant_new_string(token.c_str()));
    request("CreateSession", g_variant_new("(a{sv})", &options), token, &Impl::on_session);
    // The desktop may never answer: after a while the user may ask it again.
    answer_wait([this, alive = std::weak_ptr<int>(alive), gen = generation] {
      if (alive.expired() || gen != generation || binding != Binding::Pending) return;
      unanswered = true;
      notify();
    });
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
    Impl* self = pending->self;
    if (!cancelled(error) && pending->generation == self->generation) {
      if (self->portal_owner.empty()) {
        // Called while the portal is away: bound once it is back.
        self->binding = Binding::Stopped;
        self->notify();
      } else {
        self->fail(fmt::format("the desktop's shortcut service failed: {}", error->message));
      }
    }
    g_error_free(error);
  }

  static void on_response(GDBusConnection*, const char*, const char*, const char*, const char*,
                          GVariant* parameters, gpointer data) {
    const auto* pending = static_cast<const Pending*>(data);
    Impl* self = pending->self;
    const unsigned gen = pending->generation;
    const Answer answer = pending->answer;
    // Unsubscribing frees `pending`: everything needed was copied above.
    if (auto it = self->responses.find(gen); it != self->responses.end()) {
      g_dbus_connection_signal_unsubscribe(self->bus, it->second);
      self->responses.erase(it);
    }
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})"))) {
      if (gen == self->generation)
        self->fail(
            fmt::format("the desktop's shortcut service answered with {} instead of (ua{{sv}})",
                        g_variant_get_type_string(parameters)));
      return;
    }
    guint32 response = 2;
    GVariant* results = nullptr;
    g_variant_get(parameters, "(u@a{sv})", &response, &results);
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
    binding = Binding::Failed;
    notify();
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
    binding = Binding::Bound;
    GVariant* shortcuts = g_variant_lookup_value(results, "shortcuts", G_VARIANT_TYPE("a(sa{sv})"));
    if (shortcuts) {
      read_triggers(shortcuts);
      g_variant_unref(shortcuts);
    }
    notify();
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
      if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(oa(sa{sv}))"))) return;
      const char* handle = nullptr;
      GVariant* shortcuts = nullptr;
      g_variant_get(parameters, "(&o@a(sa{sv}))", &handle, &shortcuts);
      if (handle == self->session && self->binding == Binding::Bound) {
        self->read_triggers(shortcuts);
        self->notify();
      }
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

PortalShortcuts::PortalShortcuts(AnswerWait wait)
    : impl_(std::make_unique<Impl>(std::move(wait))) {}
PortalShortcuts::~PortalShortcuts() = default;

void PortalShortcuts::set_handler(ShortcutHandler handler) { impl_->handler = std::move(handler); }

void PortalShortcuts::set_note_handler(std::function<void()> handler) {
  impl_->note_handler = std::move(handler);
}

std::expected<void, std::string> PortalShortcuts::register_shortcut(
    const Shortcut& shortcut, const ShortcutPurpose& purpose) {
  Impl& s = *impl_;
  if (!s.bus) return std::unexpected(s.missing_reason);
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
  if (!s.bus || s.portal == Impl::Portal::Missing)
    return "This desktop doesn't let apps use global shortcuts, so Kelvo's shortcuts don't work "
           "here. Talk with the mic button or the tray menu instead.";
  if (std::ranges::none_of(s.wanted, [&](const Impl::Wanted& w) { return w.purpose.id == id; }))
    return {};
  switch (s.binding) {
    case Impl::Binding::Pending:
      return "Your desktop hasn't confirmed this shortcut yet.";
    case Impl::Binding::Failed:
      return fmt::format("Your desktop didn't set up this shortcut: {}.", s.failure);
    case Impl::Binding::Closed:
      return "Your desktop ended this shortcut's session, so the shortcut doesn't work now.";
    case Impl::Binding::Stopped:
      return "Your desktop's shortcut service stopped, so the shortcut doesn't work until it's "
             "back.";
    case Impl::Binding::Bound:
      break;
  }
  auto it = s.triggers.find(std::string(id));
  if (it == s.triggers.end()) return "Your desktop didn't set up this shortcut.";
  if (it->second.empty()) return "Your desktop set up this shortcut.";
  return fmt::format("Your desktop runs this shortcut with {}.", it->second);
}

bool PortalShortcuts::bound(std::string_view id) const {
  const Impl& s = *impl_;
  return s.portal == Impl::Portal::Present && s.binding == Impl::Binding::Bound &&
         s.triggers.contains(std::string(id));
}

bool PortalShortcuts::may_ask_again(std::string_view id) const {
  const Impl& s = *impl_;
  const bool unanswered = s.binding == Impl::Binding::Pending && s.unanswered;
  return (unanswered || s.binding == Impl::Binding::Failed || s.binding == Impl::Binding::Closed) &&
         std::ranges::any_of(s.wanted, [&](const Impl::Wanted& w) { return w.purpose.id == id; });
}

}  // namespace kelvo::platform::linux_impl
