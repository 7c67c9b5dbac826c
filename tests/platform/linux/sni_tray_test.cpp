#include "platform/linux/sni_tray.h"

#include <glib-object.h>
#include <gtest/gtest.h>
#include <libdbusmenu-glib/menuitem.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/gtk_shell_host.h"

namespace kelvo::platform::linux_impl {
namespace {

// What reached the main loop, in the order it ran there: the menu's property changes and the
// host's posted work.
struct Arrivals {
  std::mutex mu;
  std::vector<std::string> seen;
  void add(std::string what) {
    std::lock_guard lock(mu);
    seen.push_back(std::move(what));
  }
  bool has(const std::string& what) {
    std::lock_guard lock(mu);
    return std::find(seen.begin(), seen.end(), what) != seen.end();
  }
};

gboolean record_property(GSignalInvocationHint*, guint, const GValue* params, gpointer data) {
  const std::string property = g_value_get_string(&params[1]);
  auto* value = static_cast<GVariant*>(g_value_get_variant(&params[2]));
  std::string text = property + "=";
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING))
    text += g_variant_get_string(value, nullptr);
  else if (g_variant_is_of_type(value, G_VARIANT_TYPE_INT32))
    text += std::to_string(g_variant_get_int32(value));
  static_cast<Arrivals*>(data)->add(text);
  return TRUE;
}

// Menu changes made on another thread reach the main loop through the host's one queue, among
// the host's other posted work (page events go the same way) in the order they were made.
TEST(SniTray, MenuChangesFromAnotherThreadKeepTheirPlaceAmongPostedWork) {
  GtkShellHost host(HostConfig{});
  SniTray tray(host);
  const TrayMenuEntry entries[] = {
      {TrayMenuEntry::Kind::Item, "listen", "Listen", "", false, true},
      {TrayMenuEntry::Kind::Check, "autostart", "Launch at log-in", "", false, true},
  };
  auto menu = tray.build_menu(entries);
  ASSERT_TRUE(menu) << menu.error();
  const auto listen = (*menu)->item("listen");
  const auto autostart = (*menu)->item("autostart");
  ASSERT_TRUE(listen && autostart);

  Arrivals arrivals;
  const guint signal =
      g_signal_lookup(DBUSMENU_MENUITEM_SIGNAL_PROPERTY_CHANGED, DBUSMENU_TYPE_MENUITEM);
  const gulong hook = g_signal_add_emission_hook(signal, 0, &record_property, &arrivals, nullptr);

  std::thread([&] {
    host.post_to_main([&] { arrivals.add("posted 1"); });
    host.post_to_main([&] { arrivals.add("posted 2"); });
    listen->set_text("Stop listening");
    host.post_to_main([&] { arrivals.add("posted 3"); });
    autostart->set_checked(true);
    host.post_to_main([&] { arrivals.add("posted 4"); });
  }).join();
  while (!arrivals.has("posted 4")) g_main_context_iteration(nullptr, TRUE);
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  g_signal_remove_emission_hook(signal, hook);

  EXPECT_EQ(arrivals.seen, (std::vector<std::string>{"posted 1", "posted 2", "label=Stop listening",
                                                     "posted 3", "toggle-state=1", "posted 4"}));
}

}  // namespace
}  // namespace kelvo::platform::linux_impl
