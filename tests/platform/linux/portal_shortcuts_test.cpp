// The portal shortcuts against a stand-in portal front end on a private session bus, in this
// process: it answers every request at once and can send the signals a real front end never
// would (of another shape, or for a session the program gave up).
#include "platform/linux/portal_shortcuts.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace kelvo::platform::linux_impl {
namespace {

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPath = "/org/freedesktop/portal/desktop";
constexpr const char* kShortcuts = "org.freedesktop.portal.GlobalShortcuts";

constexpr const char* kXml = R"xml(<node>
  <interface name="org.freedesktop.portal.GlobalShortcuts">
    <method name="CreateSession">
      <arg type="a{sv}" name="options" direction="in"/><arg type="o" name="handle" direction="out"/>
    </method>
    <method name="BindShortcuts">
      <arg type="o" name="session_handle" direction="in"/>
      <arg type="a(sa{sv})" name="shortcuts" direction="in"/>
      <arg type="s" name="parent_window" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="handle" direction="out"/>
    </method>
    <property name="version" type="u" access="read"/>
  </interface>
</node>)xml";

// The front end: owns the portal's name on a connection of its own.
class StandInPortal {
 public:
  // What the next Response carries instead of a proper answer, when set.
  GVariant* next_response = nullptr;
  bool hold_binds = false;            // BindShortcuts is never answered
  int binds = 0;                      // BindShortcuts calls so far
  std::vector<std::string> sessions;  // made so far, oldest first
  std::string client;                 // the program's unique name

  explicit StandInPortal(const char* address) {
    info_ = g_dbus_node_info_new_for_xml(kXml, nullptr);
    bus_ = g_dbus_connection_new_for_address_sync(
        address,
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    static const GDBusInterfaceVTable kVTable = {
        &StandInPortal::call, &StandInPortal::property, nullptr, {}};
    g_dbus_connection_register_object(bus_, kPath, info_->interfaces[0], &kVTable, this, nullptr,
                                      nullptr);
    owner_ = g_bus_own_name_on_connection(
        bus_, kPortal, G_BUS_NAME_OWNER_FLAGS_NONE,
        [](GDBusConnection*, const char*, gpointer self) {
          static_cast<StandInPortal*>(self)->owned_ = true;
        },
        nullptr, this, nullptr);
  }
  ~StandInPortal() {
    g_bus_unown_name(owner_);
    g_dbus_connection_close_sync(bus_, nullptr, nullptr);
    g_object_unref(bus_);
    g_dbus_node_info_unref(info_);
  }

  bool owned() const { return owned_; }

  // A signal of the shortcuts interface, to the program.
  void signal(const char* name, GVariant* parameters) {
    g_dbus_connection_emit_signal(bus_, client.c_str(), kPath, kShortcuts, name, parameters,
                                  nullptr);
  }
  void shortcut(const char* name, const std::string& session, const char* id) {
    signal(name, g_variant_new("(ost@a{sv})", session.c_str(), id, guint64{0},
                               g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0)));
  }

 private:
  static std::string token(GVariant* options, const char* key) {
    const char* value = "";
    g_variant_lookup(options, key, "&s", &value);
    return value;
  }

  std::string object(const char* kind, const std::string& token) const {
    std::string sender = client.substr(1);
    for (char& c : sender)
      if (c == '.') c = '_';
    return std::string(kPath) + "/" + kind + "/" + sender + "/" + token;
  }

  void respond(const std::string& request, GVariant* answer) {
    if (next_response) {
      g_variant_unref(answer);
      answer = next_response;
      next_response = nullptr;
    }
    g_dbus_connection_emit_signal(bus_, client.c_str(), request.c_str(),
                                  "org.freedesktop.portal.Request", "Response", answer, nullptr);
  }

  static void call(GDBusConnection*, const char* sender, const char*, const char*,
                   const char* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                   gpointer data) {
    auto* self = static_cast<StandInPortal*>(data);
    self->client = sender;
    GVariantBuilder results;
    g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
    std::string request;
    if (std::string(method) == "CreateSession") {
      GVariant* options = g_variant_get_child_value(parameters, 0);
      request = self->object("request", token(options, "handle_token"));
      const std::string session = self->object("session", token(options, "session_handle_token"));
      g_variant_unref(options);
      self->sessions.push_back(session);
      g_variant_builder_add(&results, "{sv}", "session_handle",
                            g_variant_new_object_path(session.c_str()));
    } else {
      GVariant* options = g_variant_get_child_value(parameters, 3);
      request = self->object("request", token(options, "handle_token"));
      g_variant_unref(options);
      ++self->binds;
      if (self->hold_binds) {
        g_variant_builder_clear(&results);
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", request.c_str()));
        return;
      }
      GVariant* shortcuts = g_variant_get_child_value(parameters, 1);
      GVariantBuilder bound;
      g_variant_builder_init(&bound, G_VARIANT_TYPE("a(sa{sv})"));
      GVariantIter iter;
      g_variant_iter_init(&iter, shortcuts);
      const char* id = nullptr;
      GVariant* properties = nullptr;
      while (g_variant_iter_loop(&iter, "(&s@a{sv})", &id, &properties)) {
        GVariantBuilder described;
        g_variant_builder_init(&described, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&described, "{sv}", "trigger_description",
                              g_variant_new_string((std::string("Stand-in ") + id).c_str()));
        g_variant_builder_add(&bound, "(sa{sv})", id, &described);
      }
      g_variant_unref(shortcuts);
      g_variant_builder_add(&results, "{sv}", "shortcuts", g_variant_builder_end(&bound));
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", request.c_str()));
    self->respond(request, g_variant_ref_sink(g_variant_new("(ua{sv})", 0u, &results)));
  }

  static GVariant* property(GDBusConnection*, const char*, const char*, const char*, const char*,
                            GError**, gpointer) {
    return g_variant_new_uint32(1);
  }

  GDBusNodeInfo* info_ = nullptr;
  GDBusConnection* bus_ = nullptr;
  guint owner_ = 0;
  bool owned_ = false;
};

class PortalShortcutsTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_up(bus_);  // the session bus of this process from now on
  }
  // The daemon is stopped, not taken down: the program's connection may outlive the suite.
  static void TearDownTestSuite() { g_test_dbus_stop(bus_); }

  void SetUp() override {
    portal_ = std::make_unique<StandInPortal>(g_test_dbus_get_bus_address(bus_));
    ASSERT_TRUE(run_until([&] { return portal_->owned(); }));
    shortcuts_ = std::make_unique<PortalShortcuts>(
        [&](std::function<void()> elapsed) { waits_.push_back(std::move(elapsed)); });
    shortcuts_->set_handler([&](const Shortcut& s, ShortcutState state) {
      events_.push_back((state == ShortcutState::Pressed ? "pressed " : "released ") +
                        shortcut_text(s));
    });
  }
  void TearDown() override {
    shortcuts_.reset();
    portal_.reset();
  }

  // Runs the main context until `done` holds; false after 10 s without it.
  static bool run_until(const std::function<bool()>& done) {
    bool expired = false;
    const guint timer = g_timeout_add_seconds(
        10,
        [](gpointer e) -> gboolean {
          *static_cast<bool*>(e) = true;
          return G_SOURCE_REMOVE;
        },
        &expired);
    while (!done() && !expired) g_main_context_iteration(nullptr, TRUE);
    if (!expired) g_source_remove(timer);
    return done();
  }

  void bind(const char* text) {
    (void)shortcuts_->unregister_all();
    ASSERT_TRUE(shortcuts_->register_shortcut(*parse_shortcut(text), {"talk", "Talk"}));
  }
  bool bound() {
    return shortcuts_->note("talk") == "Your desktop runs this shortcut with Stand-in talk.";
  }

  // What the program makes of a press of talk in `session` followed by a release in the newest
  // session, which arrives after the press.
  std::vector<std::string> press_in(const std::string& session) {
    events_.clear();
    portal_->shortcut("Activated", session, "talk");
    portal_->shortcut("Deactivated", portal_->sessions.back(), "talk");
    EXPECT_TRUE(
        run_until([&] { return !events_.empty() && events_.back().starts_with("released"); }));
    return events_;
  }

  static inline GTestDBus* bus_ = nullptr;
  std::unique_ptr<StandInPortal> portal_;
  std::unique_ptr<PortalShortcuts> shortcuts_;
  std::vector<std::string> events_;
  std::vector<std::function<void()>> waits_;  // the bindings' waits for an answer, oldest first
};

TEST_F(PortalShortcutsTest, OnlyTheCurrentSessionsSignalsCount) {
  bind("Control+Shift+Space");
  ASSERT_TRUE(run_until([&] { return bound(); }));
  const std::string first = portal_->sessions.back();
  EXPECT_EQ(press_in(first), (std::vector<std::string>{"pressed Control+Shift+Space",
                                                       "released Control+Shift+Space"}));

  bind("Alt+K");
  ASSERT_TRUE(run_until([&] { return portal_->sessions.size() == 2 && bound(); }));
  EXPECT_EQ(press_in(first), (std::vector<std::string>{"released Alt+K"}));
}

// A signal of another shape than its interface gives is not read: a Response fails the binding
// with a sentence that says so, and a ShortcutsChanged or Activated is ignored.
TEST_F(PortalShortcutsTest, SignalsOfAnotherShapeAreNotRead) {
  portal_->next_response = g_variant_ref_sink(g_variant_new("(s)", "surprise"));
  bind("Alt+K");
  ASSERT_TRUE(run_until([&] { return shortcuts_->may_ask_again("talk"); }));
  EXPECT_EQ(shortcuts_->note("talk"),
            "Your desktop didn't set up this shortcut: the desktop's shortcut service answered "
            "with (s) instead of (ua{sv}).");

  bind("Alt+K");
  ASSERT_TRUE(run_until([&] { return bound(); }));
  const std::string session = portal_->sessions.back();
  portal_->signal("ShortcutsChanged", g_variant_new("(os)", session.c_str(), "talk"));
  portal_->signal("ShortcutsChanged", g_variant_new("(s)", session.c_str()));
  portal_->signal("Activated", g_variant_new("(os)", session.c_str(), "talk"));
  EXPECT_EQ(press_in(session), (std::vector<std::string>{"pressed Alt+K", "released Alt+K"}));
  EXPECT_TRUE(bound());
}

// A binding the desktop never answers may be asked again once it has waited its while; the
// wait of a binding asked again meanwhile no longer counts.
TEST_F(PortalShortcutsTest, ABindingNeverAnsweredMayBeAskedAgainAfterAWhile) {
  portal_->hold_binds = true;
  bind("Control+Shift+Space");
  ASSERT_TRUE(run_until([&] { return portal_->binds == 1; }));
  ASSERT_EQ(waits_.size(), 1u);
  EXPECT_EQ(shortcuts_->note("talk"), "Your desktop hasn't confirmed this shortcut yet.");
  EXPECT_FALSE(shortcuts_->may_ask_again("talk"));
  waits_[0]();
  EXPECT_TRUE(shortcuts_->may_ask_again("talk"));
  EXPECT_EQ(shortcuts_->note("talk"), "Your desktop hasn't confirmed this shortcut yet.");

  bind("Control+Shift+Space");  // the user asks again
  ASSERT_TRUE(run_until([&] { return portal_->binds == 2; }));
  EXPECT_FALSE(shortcuts_->may_ask_again("talk"));
  waits_[0]();  // the first binding's while, once more: it is not this binding's
  EXPECT_FALSE(shortcuts_->may_ask_again("talk"));
  ASSERT_EQ(waits_.size(), 2u);
  waits_[1]();
  EXPECT_TRUE(shortcuts_->may_ask_again("talk"));
}

}  // namespace
}  // namespace kelvo::platform::linux_impl
