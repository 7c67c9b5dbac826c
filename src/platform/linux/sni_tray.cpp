#include "platform/linux/sni_tray.h"

#include "platform/linux/gobject_ptr.h"

#include <gio/gio.h>
#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <optional>
#include <set>

#include <fmt/format.h>

#include "platform/linux/keysym_names.h"

namespace kelvo::platform::linux_impl {
namespace {

constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr std::array<const char*, 2> kWatchers = {"org.kde.StatusNotifierWatcher",
                                                  "org.freedesktop.StatusNotifierWatcher"};

constexpr const char* kIntrospection = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

// Menu labels use "_" for mnemonics; ours are plain text.
std::string plain_label(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '_') out += '_';
    out += c;
  }
  return out;
}

GVariant* shortcut_variant(const Shortcut& s) {
  GVariantBuilder keys;
  g_variant_builder_init(&keys, G_VARIANT_TYPE("as"));
  if (s.modifiers & Shortcut::Control)
    g_variant_builder_add(&keys, "s", DBUSMENU_MENUITEM_SHORTCUT_CONTROL);
  if (s.modifiers & Shortcut::Alt)
    g_variant_builder_add(&keys, "s", DBUSMENU_MENUITEM_SHORTCUT_ALT);
  if (s.modifiers & Shortcut::Shift)
    g_variant_builder_add(&keys, "s", DBUSMENU_MENUITEM_SHORTCUT_SHIFT);
  if (s.modifiers & Shortcut::Super)
    g_variant_builder_add(&keys, "s", DBUSMENU_MENUITEM_SHORTCUT_SUPER);
  g_variant_builder_add(&keys, "s", keysym_name(s).c_str());
  GVariantBuilder all;
  g_variant_builder_init(&all, G_VARIANT_TYPE("aas"));
  g_variant_builder_add_value(&all, g_variant_builder_end(&keys));
  return g_variant_builder_end(&all);
}

class Item final : public TrayMenuItem {
 public:
  Item(DbusmenuMenuitem* item, ShellHost& host)
      : item_(DBUSMENU_MENUITEM(g_object_ref(item))), host_(host) {}
  void set_text(std::string_view text) override {
    host_.post_to_main([item = ref(), label = plain_label(text)] {
      dbusmenu_menuitem_property_set(item.get(), DBUSMENU_MENUITEM_PROP_LABEL, label.c_str());
    });
  }
  void set_checked(bool checked) override {
    host_.post_to_main([item = ref(), checked] {
      dbusmenu_menuitem_property_set_int(item.get(), DBUSMENU_MENUITEM_PROP_TOGGLE_STATE,
                                         checked ? DBUSMENU_MENUITEM_TOGGLE_STATE_CHECKED
                                                 : DBUSMENU_MENUITEM_TOGGLE_STATE_UNCHECKED);
    });
  }

 private:
  std::shared_ptr<DbusmenuMenuitem> ref() const {
    return {DBUSMENU_MENUITEM(g_object_ref(item_.get())),
            [](DbusmenuMenuitem* p) { g_object_unref(p); }};
  }
  GObjectPtr<DbusmenuMenuitem> item_;
  ShellHost& host_;
};

class Menu final : public TrayMenu {
 public:
  Menu() : root(dbusmenu_menuitem_new()) {}
  struct Source {
    Menu* menu;
    std::string id;
  };
  static void activated(DbusmenuMenuitem*, guint, gpointer data) {
    auto* source = static_cast<Source*>(data);
    if (source->menu->on_event) source->menu->on_event(source->id);
  }
  static void drop_source(gpointer data, GClosure*) { delete static_cast<Source*>(data); }
  ~Menu() override {
    // The items may outlive the menu (the server holds them): no activation may reach it.
    for (auto& [id, node] : nodes)
      g_signal_handlers_disconnect_matched(node.get(), G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                           reinterpret_cast<gpointer>(&Menu::activated), nullptr);
  }
  std::shared_ptr<TrayMenuItem> item(std::string_view id) override {
    auto it = items.find(id);
    return it == items.end() ? nullptr : it->second;
  }
  GObjectPtr<DbusmenuMenuitem> root;
  std::map<std::string, std::shared_ptr<TrayMenuItem>, std::less<>> items;
  std::map<std::string, GObjectPtr<DbusmenuMenuitem>, std::less<>> nodes;
  // Set when the icon is built; the items' activations go here.
  std::function<void(std::string_view)> on_event;
};

}  // namespace

class SniTray::Icon final : public TrayIcon, public std::enable_shared_from_this<Icon> {
 public:
  explicit Icon(ShellHost& host) : host_(host) {}
  ~Icon() override {
    for (guint w : watches_) g_bus_unwatch_name(w);
    if (owner_) g_bus_unown_name(owner_);
    if (registration_) g_dbus_connection_unregister_object(bus_.get(), registration_);
  }

  std::expected<void, std::string> start(TrayIconSpec spec) {
    GError* error = nullptr;
    bus_.reset(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
    if (!bus_) return fail("no session bus for the tray", error);
    id_ = spec.id;
    title_ = spec.tooltip;
    tooltip_ = spec.tooltip;
    pixmap_ = argb(spec.picture);
    on_icon_ = std::move(spec.on_icon_event);
    on_host_ = std::move(spec.on_host_change);
    menu_ = std::static_pointer_cast<Menu>(spec.menu);

    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, &error);
    if (!node) return fail("tray interface", error);
    static const GDBusInterfaceVTable kVTable = {&Icon::call, &Icon::get, nullptr, {}};
    registration_ = g_dbus_connection_register_object(bus_.get(), kItemPath, node->interfaces[0],
                                                      &kVTable, this, nullptr, &error);
    g_dbus_node_info_unref(node);
    if (!registration_) return fail("couldn't export the tray icon", error);

    if (menu_) {
      static std::atomic<int> counter{0};
      menu_path_ = fmt::format("/com/halvern/kelvo/menu{}", counter.fetch_add(1));
      server_.reset(dbusmenu_server_new(menu_path_.c_str()));
      dbusmenu_server_set_root(server_.get(), menu_->root.get());
      menu_->on_event = std::move(spec.on_menu_event);
    }

    static std::atomic<int> names{0};
    name_ = fmt::format("org.kde.StatusNotifierItem-{}-{}", getpid(), names.fetch_add(1) + 1);
    // Watchers check that the name is owned, so the item registers once it has its name,
    // with every watcher there is then and with each that appears later.
    owner_ = g_bus_own_name_on_connection(bus_.get(), name_.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
                                          &Icon::name_acquired, nullptr, this, nullptr);
    for (const char* watcher : kWatchers)
      watches_.push_back(g_bus_watch_name_on_connection(
          bus_.get(), watcher, G_BUS_NAME_WATCHER_FLAGS_NONE, &Icon::watcher_appeared,
          &Icon::watcher_vanished, this, nullptr));
    return {};
  }

  void set_picture(const Image& picture) override {
    post([picture](Icon& self) {
      self.pixmap_ = self.argb(picture);
      self.emit("NewIcon");
    });
  }

  void set_tooltip(std::string_view text) override {
    post([text = std::string(text)](Icon& self) {
      self.tooltip_ = text;
      self.emit("NewToolTip");
    });
  }

 private:
  // Applies `change` on the main thread, after the work posted before it, unless the icon is gone
  // by then.
  void post(std::function<void(Icon&)> change) {
    host_.post_to_main([icon = weak_from_this(), change = std::move(change)] {
      if (auto self = icon.lock()) change(*self);
    });
  }

  static std::unexpected<std::string> fail(std::string_view what, GError* error) {
    std::string text = fmt::format("{}: {}", what, error ? error->message : "unknown error");
    g_clear_error(&error);
    return std::unexpected(text);
  }

  // Straight RGBA to ARGB32 in network byte order (A, R, G, B per pixel).
  std::vector<std::uint8_t> argb(const Image& image) {
    std::vector<std::uint8_t> out(image.rgba.size());
    for (size_t i = 0; i + 3 < image.rgba.size(); i += 4) {
      out[i] = image.rgba[i + 3];
      out[i + 1] = image.rgba[i];
      out[i + 2] = image.rgba[i + 1];
      out[i + 3] = image.rgba[i + 2];
    }
    width_height_ = {image.width, image.height};
    return out;
  }

  GVariant* pixmaps() {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
    if (!pixmap_.empty())
      g_variant_builder_add_value(
          &builder, g_variant_new("(ii@ay)", width_height_.first, width_height_.second,
                                  g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, pixmap_.data(),
                                                            pixmap_.size(), 1)));
    return g_variant_builder_end(&builder);
  }

  void emit(const char* signal) {
    g_dbus_connection_emit_signal(bus_.get(), nullptr, kItemPath, kItemInterface, signal, nullptr,
                                  nullptr);
  }

  static GVariant* get(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                       const gchar* property, GError**, gpointer data) {
    auto* self = static_cast<Icon*>(data);
    const std::string_view p = property;
    if (p == "Category") return g_variant_new_string("ApplicationStatus");
    if (p == "Id") return g_variant_new_string(self->id_.c_str());
    if (p == "Title") return g_variant_new_string(self->title_.c_str());
    if (p == "Status") return g_variant_new_string("Active");
    if (p == "WindowId") return g_variant_new_int32(0);
    if (p == "IconName") return g_variant_new_string("");
    if (p == "IconPixmap") return self->pixmaps();
    if (p == "ItemIsMenu") return g_variant_new_boolean(FALSE);
    if (p == "Menu")
      return g_variant_new_object_path(self->menu_path_.empty() ? "/" : self->menu_path_.c_str());
    if (p == "ToolTip")
      return g_variant_new("(s@a(iiay)ss)", "",
                           g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0),
                           self->tooltip_.c_str(), "");
    return nullptr;
  }

  static void call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                   GVariant*, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<Icon*>(data);
    using E = TrayIconEvent;
    const std::string_view m = method;
    std::optional<E> event;
    if (m == "Activate")
      event = E{E::Button::Left};
    else if (m == "SecondaryActivate")
      event = E{E::Button::Middle};
    else if (m == "ContextMenu")
      event = E{E::Button::Right};
    g_dbus_method_invocation_return_value(invocation, nullptr);
    if (event && self->on_icon_) self->on_icon_(*event);
  }

  void register_with(const std::string& watcher) {
    g_dbus_connection_call(bus_.get(), watcher.c_str(), kWatcherPath, watcher.c_str(),
                           "RegisterStatusNotifierItem", g_variant_new("(s)", name_.c_str()),
                           nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
  }
  static void name_acquired(GDBusConnection*, const gchar*, gpointer data) {
    auto* self = static_cast<Icon*>(data);
    self->named_ = true;
    for (const std::string& watcher : self->watchers_) self->register_with(watcher);
  }
  static void watcher_appeared(GDBusConnection*, const gchar* watcher, const gchar*,
                               gpointer data) {
    auto* self = static_cast<Icon*>(data);
    self->watchers_.insert(watcher);
    self->answered_.insert(watcher);
    if (self->named_) self->register_with(watcher);
    self->tell_host();
  }
  static void watcher_vanished(GDBusConnection*, const gchar* watcher, gpointer data) {
    auto* self = static_cast<Icon*>(data);
    self->watchers_.erase(watcher);
    self->answered_.insert(watcher);
    self->tell_host();
  }
  // Once every watched name has been seen there or not, tells whether any watcher is there;
  // afterwards, every change.
  void tell_host() {
    if (answered_.size() < kWatchers.size() || !on_host_) return;
    const bool present = !watchers_.empty();
    if (told_ == present) return;
    told_ = present;
    on_host_(present);
  }

  ShellHost& host_;
  GObjectPtr<GDBusConnection> bus_;
  GObjectPtr<DbusmenuServer> server_;
  std::shared_ptr<Menu> menu_;
  guint registration_ = 0;
  guint owner_ = 0;
  std::vector<guint> watches_;
  // Everything below is touched on the main thread only.
  bool named_ = false;
  std::set<std::string> watchers_;  // the watchers on the bus now
  std::set<std::string> answered_;  // the watched names whose presence is known
  std::optional<bool> told_;        // what on_host_ was last told
  std::string id_, title_, name_, menu_path_;
  std::function<void(const TrayIconEvent&)> on_icon_;
  std::function<void(bool)> on_host_;
  std::string tooltip_;
  std::vector<std::uint8_t> pixmap_;
  std::pair<int, int> width_height_{0, 0};
};

SniTray::SniTray(ShellHost& host) : host_(host) {}
SniTray::~SniTray() = default;

std::expected<std::shared_ptr<TrayMenu>, std::string> SniTray::build_menu(
    std::span<const TrayMenuEntry> entries) {
  auto menu = std::make_shared<Menu>();
  for (const TrayMenuEntry& e : entries) {
    GObjectPtr<DbusmenuMenuitem> node(dbusmenu_menuitem_new());
    if (!node) return std::unexpected(std::string("couldn't create a tray menu item"));
    DbusmenuMenuitem* mi = node.get();
    if (e.kind == TrayMenuEntry::Kind::Separator) {
      dbusmenu_menuitem_property_set(mi, DBUSMENU_MENUITEM_PROP_TYPE, "separator");
    } else {
      if (e.id.empty() || menu->nodes.count(e.id))
        return std::unexpected(fmt::format("tray menu item id `{}` is empty or repeated", e.id));
      dbusmenu_menuitem_property_set(mi, DBUSMENU_MENUITEM_PROP_LABEL, plain_label(e.text).c_str());
      dbusmenu_menuitem_property_set_bool(mi, DBUSMENU_MENUITEM_PROP_ENABLED, e.enabled);
      if (e.kind == TrayMenuEntry::Kind::Check) {
        dbusmenu_menuitem_property_set(mi, DBUSMENU_MENUITEM_PROP_TOGGLE_TYPE,
                                       DBUSMENU_MENUITEM_TOGGLE_CHECK);
        dbusmenu_menuitem_property_set_int(mi, DBUSMENU_MENUITEM_PROP_TOGGLE_STATE,
                                           e.checked ? DBUSMENU_MENUITEM_TOGGLE_STATE_CHECKED
                                                     : DBUSMENU_MENUITEM_TOGGLE_STATE_UNCHECKED);
      }
      if (!e.accelerator.empty()) {
        auto shortcut = parse_shortcut(e.accelerator);
        if (!shortcut)
          return std::unexpected(fmt::format("tray menu accelerator: {}", shortcut.error()));
        dbusmenu_menuitem_property_set_variant(mi, DBUSMENU_MENUITEM_PROP_SHORTCUT,
                                               shortcut_variant(*shortcut));
      }
      // Choosing an item only reports it: a check item's tick changes through set_checked.
      g_signal_connect_data(mi, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED,
                            G_CALLBACK(&Menu::activated), new Menu::Source{menu.get(), e.id},
                            &Menu::drop_source, GConnectFlags(0));
      menu->items[e.id] = std::make_shared<Item>(mi, host_);
      menu->nodes[e.id] = GObjectPtr<DbusmenuMenuitem>(DBUSMENU_MENUITEM(g_object_ref(mi)));
    }
    dbusmenu_menuitem_child_append(menu->root.get(), mi);
  }
  return menu;
}

std::expected<std::shared_ptr<TrayIcon>, std::string> SniTray::build_icon(TrayIconSpec spec) {
  if (spec.menu && !std::dynamic_pointer_cast<Menu>(spec.menu))
    return std::unexpected(std::string("the tray menu was built by another tray"));
  auto icon = std::make_shared<Icon>(host_);
  const std::string id = spec.id;
  if (auto started = icon->start(std::move(spec)); !started)
    return std::unexpected(started.error());
  std::lock_guard lock(mu_);
  icons_[id] = icon;
  return icon;
}

std::shared_ptr<TrayIcon> SniTray::icon(std::string_view id) {
  std::lock_guard lock(mu_);
  auto it = icons_.find(id);
  return it == icons_.end() ? nullptr : it->second;
}

}  // namespace kelvo::platform::linux_impl
