// kelvo_shell_probe: the GTK shell host with the three windows of the program, serving the probe
// pages. The pages check commands, events, the policy and navigation and report each check
// here; this program prints "PASS <window> <check>" or "FAIL <window> <check> <detail>", then
// checks that a page of another origin is refused, shows the overlay and splash ("SHOWN") and
// waits for tests/real/shell_host.sh, which inspects the windows and drives second launches.
// It prints every context menu of the main window twice: "DEFAULT-MENU <hit> <actions>" as
// WebKit built it and "MENU <hit> <actions>" as it would open (none when it does not open).
//   kelvo_shell_probe            the first instance
//   kelvo_shell_probe ARGS...    any later launch hands ARGS to the first; "--quit" ends it,
//                                "--restart" restarts it, "--destroy-splash" has the splash's
//                                page ask for its window's end ("VIEW-FREED splash" once its
//                                web view is gone),
//                                "--downloads" runs the download checks ("DOWNLOADS done"),
//                                "--cover" shows a window over the whole screen, "--uncover"
//                                takes it away, "--focus" prints "FOCUS main view" while the
//                                main window's focus is on its web view ("elsewhere" if not)
// The main page prints "VISIBILITY main hidden" when it is hidden and "VISIBILITY main visible
// drawn-while-hidden N" from its first frame shown again; "VISIBILITY main covered V" and
// "VISIBILITY main uncovered V" when the host tells it its window is covered or uncovered, with
// its document's visibility V.
// httplib first: X11's headers define macros (Success, None) that clash with its names.
#include <httplib.h>
// clang-format off
#include <X11/extensions/shape.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
// clang-format on

#include <atomic>
#include <chrono>
#include <cstdio>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "context/app_context.h"
#include "context/csp.h"
#include "context/embedded_assets.h"
#include "context/icon.h"
#include "context/windows.h"
#include "platform/linux/gtk_shell_host.h"

namespace kelvo::context {
const platform::AssetTable& probe_pages();  // generated from shell_probe_pages/
}

namespace {

using namespace kelvo;
using nlohmann::ordered_json;
using platform::linux_impl::GtkShellHost;

// echo, error, bytes, storage, async, dropped, thrown, event-name, unknown, events
constexpr int kChecksPerWindow = 10;
constexpr int kMainChecks = 6;  // inline, fetch, stylesheet, new-window, nav-http, nav-file

struct Probe {
  GtkShellHost* host = nullptr;
  int port = 0;
  std::atomic<int> server_hits{0};
  std::set<std::string> ready;
  int reports = 0;
  int failures = 0;
  bool foreign_started = false;
};

void line(const std::string& text) {
  std::printf("%s\n", text.c_str());
  std::fflush(stdout);
}

void check(Probe& p, const std::string& window, const std::string& name, bool ok,
           const std::string& detail) {
  if (!ok) ++p.failures;
  line((ok ? "PASS " : "FAIL ") + window + " " + name + (ok ? "" : " " + detail));
}

GtkWidget* toplevel(const char* label) {
  GList* all = gtk_window_list_toplevels();
  GtkWidget* found = nullptr;
  for (GList* l = all; l; l = l->next)
    if (const char* role = gtk_window_get_role(GTK_WINDOW(l->data));
        role && g_str_equal(role, label))
      found = GTK_WIDGET(l->data);
  g_list_free(all);
  return found;
}

// How many rectangles make up the overlay's drawn and clickable shapes on the X server (1 for an
// unshaped window), and whether the screen has a compositing manager: printed as "SHAPE" each
// time it changes, for 10 s from the showing (the server gets the shape a moment after the map).
gboolean print_shape(gpointer data) {
  auto* last = static_cast<std::string*>(data);
  GtkWidget* window = toplevel("overlay");
  Display* display = GDK_DISPLAY_XDISPLAY(gtk_widget_get_display(window));
  const Window xid = gdk_x11_window_get_xid(gtk_widget_get_window(window));
  XSync(display, False);
  int counts[2] = {0, 0};
  const int kinds[2] = {ShapeBounding, ShapeInput};
  for (int i = 0; i < 2; ++i) {
    int ordering = 0;
    XRectangle* rects = XShapeGetRectangles(display, xid, kinds[i], &counts[i], &ordering);
    if (rects) XFree(rects);
  }
  const std::string now = "SHAPE overlay " + std::to_string(counts[0]) + " " +
                          std::to_string(counts[1]) + " composited " +
                          (gdk_screen_is_composited(gtk_widget_get_screen(window)) ? "1" : "0");
  if (now != *last) line(now);
  *last = now;
  return G_SOURCE_CONTINUE;
}

void show_and_finish(Probe& p) {
  // Neither the refused navigations and window nor the blocked fetch reached the server.
  check(p, "main", "no-remote-request", p.server_hits == 0,
        std::to_string(p.server_hits.load()) + " requests");
  line("CHECKS " + std::to_string(p.failures) + " failed");
  (void)p.host->show_window("overlay");
  const guint watch = g_timeout_add(100, print_shape, new std::string());
  g_timeout_add(
      10'000,
      [](gpointer id) -> gboolean {
        g_source_remove(GPOINTER_TO_UINT(id));
        return G_SOURCE_REMOVE;
      },
      GUINT_TO_POINTER(watch));
  (void)p.host->show_window("splash");
  line("SHOWN");
}

// A page of another origin in the overlay's view must get nothing from the bridge.
void check_foreign_origin(Probe& p) {
  GtkWidget* overlay = toplevel("overlay");
  WebKitWebView* view = WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(overlay)));
  g_signal_connect(
      view, "notify::title", G_CALLBACK(+[](WebKitWebView* v, GParamSpec*, gpointer d) {
        auto& probe = *static_cast<Probe*>(d);
        const std::string title = webkit_web_view_get_title(v) ? webkit_web_view_get_title(v) : "";
        if (!title.starts_with("answered") && !title.starts_with("refused")) return;
        check(probe, "overlay", "foreign-origin", title == "refused:refused: not a page of Kelvo",
              title);
        show_and_finish(probe);
      }),
      &p);
  const std::string html =
      "<html><head><script>window.__kelvoHost.invoke('probe_echo', {value: 1}).then("
      "() => { document.title = 'answered'; }, (e) => { document.title = 'refused:' + e; });"
      "</script></head><body>foreign</body></html>";
  const std::string base = "http://127.0.0.1:" + std::to_string(p.port) + "/foreign";
  webkit_web_view_load_alternate_html(view, html.c_str(), base.c_str(), base.c_str());
}

// "link,selection" and the like; "document" when nothing more is under the pointer.
std::string hit_names(WebKitHitTestResult* hit) {
  std::string names;
  auto add = [&](bool on, const char* name) {
    if (on) names += (names.empty() ? "" : ",") + std::string(name);
  };
  add(webkit_hit_test_result_context_is_link(hit), "link");
  add(webkit_hit_test_result_context_is_image(hit), "image");
  add(webkit_hit_test_result_context_is_media(hit), "media");
  add(webkit_hit_test_result_context_is_editable(hit), "editable");
  add(webkit_hit_test_result_context_is_selection(hit), "selection");
  return names.empty() ? "document" : names;
}

std::string menu_line(const char* what, WebKitContextMenu* menu, WebKitHitTestResult* hit) {
  std::string actions;
  auto* type = static_cast<GEnumClass*>(g_type_class_ref(WEBKIT_TYPE_CONTEXT_MENU_ACTION));
  for (GList* l = webkit_context_menu_get_items(menu); l; l = l->next) {
    const GEnumValue* value = g_enum_get_value(
        type, webkit_context_menu_item_get_stock_action(WEBKIT_CONTEXT_MENU_ITEM(l->data)));
    actions += (actions.empty() ? "" : ",") + std::string(value ? value->value_nick : "?");
  }
  g_type_class_unref(type);
  return std::string(what) + " " + hit_names(hit) + " " + actions;
}

// Sees each context menu before any handler changes it, and after the host's when it opens; the
// probe's handler then keeps it from popping up.
void watch_context_menus(GtkWidget* main_window) {
  WebKitWebView* view = WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(main_window)));
  g_signal_add_emission_hook(
      g_signal_lookup("context-menu", WEBKIT_TYPE_WEB_VIEW), 0,
      [](GSignalInvocationHint*, guint, const GValue* values, gpointer) -> gboolean {
        line(menu_line("DEFAULT-MENU", WEBKIT_CONTEXT_MENU(g_value_get_object(&values[1])),
                       WEBKIT_HIT_TEST_RESULT(g_value_get_object(&values[3]))));
        return TRUE;
      },
      nullptr, nullptr);
  g_signal_connect(view, "context-menu",
                   G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                                  WebKitHitTestResult* hit, gpointer) -> gboolean {
                     line(menu_line("MENU", menu, hit));
                     return TRUE;
                   }),
                   nullptr);
}

WebKitWebView* view_of(const char* label) {
  return WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(toplevel(label))));
}

// The download checks: a response the window cannot show starts no download, and a download
// started anyway (as "Download Linked File" does) is cancelled.
struct Downloads {
  Probe* probe;
  int started = 0;
  bool navigation_done = false;
};

void finish_downloads(Downloads& d) {
  check(*d.probe, "main", "no-download-started", d.started == 1,
        std::to_string(d.started) + " downloads started");
  line("DOWNLOADS done");
}

void start_direct_download(Downloads& d) {
  check(*d.probe, "overlay", "unshowable-response", d.started == 0,
        std::to_string(d.started) + " downloads started");
  const std::string uri =
      "http://127.0.0.1:" + std::to_string(d.probe->port) + "/probe-download.bin";
  WebKitDownload* download = webkit_web_view_download_uri(view_of("main"), uri.c_str());
  g_signal_connect(
      download, "failed", G_CALLBACK(+[](WebKitDownload*, GError* error, gpointer data) {
        auto& downloads = *static_cast<Downloads*>(data);
        check(
            *downloads.probe, "main", "download-cancelled",
            g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER),
            error->message);
      }),
      &d);
  g_signal_connect(download, "finished", G_CALLBACK(+[](WebKitDownload* done, gpointer data) {
                     auto& downloads = *static_cast<Downloads*>(data);
                     const char* written = webkit_download_get_destination(done);
                     line(std::string("DOWNLOAD-FINISHED ") + (written ? written : "-"));
                     finish_downloads(downloads);
                     g_object_unref(done);
                   }),
                   &d);
}

void run_downloads(Probe& p) {
  auto* d = new Downloads{&p};  // lives until the process ends
  g_signal_connect(webkit_web_view_get_context(view_of("main")), "download-started",
                   G_CALLBACK(+[](WebKitWebContext*, WebKitDownload*, gpointer data) {
                     ++static_cast<Downloads*>(data)->started;
                   }),
                   d);
  // One of our own files that no window can show: the overlay's load of it ends without a
  // download.
  WebKitWebView* overlay = view_of("overlay");
  g_signal_connect(
      overlay, "load-failed",
      G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, char*, GError*, gpointer data) -> gboolean {
        auto& downloads = *static_cast<Downloads*>(data);
        if (downloads.navigation_done) return FALSE;
        downloads.navigation_done = true;
        // A download the response turned into would have started by now.
        g_timeout_add(
            300,
            [](gpointer data) -> gboolean {
              start_direct_download(*static_cast<Downloads*>(data));
              return G_SOURCE_REMOVE;
            },
            data);
        return FALSE;
      }),
      d);
  webkit_web_view_load_uri(overlay, "kelvo://app/assets/probe-download.bin");
}

// A plain window over the whole screen, which covers every window of the program below it.
GtkWidget* cover = nullptr;

void cover_screen() {
  if (cover) return;
  cover = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(cover), "probe cover");
  gtk_window_fullscreen(GTK_WINDOW(cover));
  gtk_widget_show(cover);
}

void uncover_screen() {
  if (cover) gtk_widget_destroy(cover);
  cover = nullptr;
}

void emit_events(Probe& p) {
  p.host->emit("probe-gone", ordered_json("must not arrive"));
  p.host->emit("probe-event", ordered_json(nullptr));
  p.host->emit("probe-event", ordered_json("bare"));
  p.host->emit("probe-event",
               ordered_json::parse(R"({"nested":{"list":[1,{"deep":"x"}],"n":1.5,"t":true}})"));
  p.host->emit("probe-event", ordered_json{{"text", "Grüße — 日本語 😀 \"quoted\" </script>"}});
}

bool handle(Probe& p, platform::Invocation call) {
  const std::string& name = call.name;
  if (name == "probe_config")
    call.respond(platform::Reply(ordered_json{{"port", p.port}}));
  else if (name == "probe_echo")
    call.respond(platform::Reply(ordered_json(call.args["value"])));
  else if (name == "probe_fail")
    call.respond(std::unexpected(std::string("probe failure: ünïcode")));
  else if (name == "probe_bytes")
    call.respond(platform::Reply(platform::Bytes{0, 1, 2, 127, 128, 255}));
  else if (name == "probe_async")
    std::thread([respond = call.respond] {
      respond(platform::Reply(ordered_json("late")));
    }).detach();
  else if (name == "probe_throw")
    throw std::runtime_error("the probe's handler throws");
  else if (name == "probe_drop") {
    // Answers nothing: the page must still hear that the command ended.
  } else if (name == "probe_ready") {
    call.respond(platform::Reply(ordered_json(nullptr)));
    p.ready.insert(call.window);
    if (p.ready.size() == 3) emit_events(p);
  } else if (name == "probe_destroy_window") {
    // From the window's own page, as the greeting's page ends the greeting.
    auto destroyed = p.host->destroy_window(call.window);
    check(p, call.window, "destroyed", destroyed && !p.host->has_window(call.window),
          destroyed ? "still there" : destroyed.error());
    check(p, call.window, "destroyed-once", !p.host->destroy_window(call.window),
          "destroyed twice");
    call.respond(platform::Reply(ordered_json(nullptr)));
  } else if (name == "probe_visibility") {
    call.respond(platform::Reply(ordered_json(nullptr)));
    line("VISIBILITY " + call.window + " " + call.args.value("state", "?") + " " +
         call.args.value("detail", ""));
  } else if (name == "probe_report") {
    call.respond(platform::Reply(ordered_json(nullptr)));
    check(p, call.window, call.args.value("name", "?"), call.args.value("ok", false),
          call.args.value("detail", ""));
    if (++p.reports == 3 * kChecksPerWindow + kMainChecks && !p.foreign_started) {
      p.foreign_started = true;
      check_foreign_origin(p);
    }
  } else {
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (auto display = platform::linux_impl::open_display(); !display) {
    std::fprintf(stderr, "%s\n", display.error().c_str());
    return 1;
  }
  platform::linux_impl::HostConfig config;
  config.identifier = "com.halvern.kelvo.probe";
  config.pages = &context::probe_pages();
  config.security_policy = std::string(context::kContentSecurityPolicy);
  config.default_icon = context::load_icon(context::embedded_icons(), context::icon_path(32));
  config.argv.assign(argv, argv + argc);
  GtkShellHost host(std::move(config));

  static Probe probe;
  probe.host = &host;
  httplib::Server server;
  server.Get(".*", [](const httplib::Request& req, httplib::Response& res) {
    ++probe.server_hits;
    line("SERVER-HIT " + req.path);
    res.set_content("<html><body>reached</body></html>", "text/html");
  });
  probe.port = server.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { server.listen_after_bind(); });
  // stop() only ends a server that is already running.
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

  host.set_command_handler(
      [](platform::Invocation call) { return handle(probe, std::move(call)); });
  host.set_window_event_handler([](std::string_view, platform::WindowEvent) { return false; });
  host.set_second_instance_handler([&host](std::vector<std::string> args, std::string) {
    line("SECOND-INSTANCE " + std::to_string(args.size()));
    for (const auto& a : args) {
      if (a == "--quit") host.quit(probe.failures == 0 ? 0 : 2);
      if (a == "--restart") host.restart();
      if (a == "--downloads") return run_downloads(probe);
      if (a == "--destroy-splash") return host.emit("probe-destroy", nullptr);
      if (a == "--cover") return cover_screen();
      if (a == "--uncover") return uncover_screen();
      if (a == "--focus") {
        GtkWidget* main_window = toplevel("main");
        const bool on_view = gtk_window_get_focus(GTK_WINDOW(main_window)) ==
                             gtk_bin_get_child(GTK_BIN(main_window));
        return line(std::string("FOCUS main ") + (on_view ? "view" : "elsewhere"));
      }
    }
    (void)host.unminimize_window("main");
    (void)host.show_window("main");
    (void)host.focus_window("main");
  });
  g_timeout_add_seconds(
      90,
      [](gpointer) -> gboolean {
        line("TIMEOUT");
        probe.host->quit(3);
        return G_SOURCE_REMOVE;
      },
      nullptr);

  const int code = host.run_event_loop([&host]() -> std::expected<void, std::string> {
    for (const auto& def : context::window_definitions()) {
      const bool visible = def.visible && def.label != "main" && def.label != "splash";
      if (auto made = host.create_window(def, visible); !made) return made;
      GtkWidget* window = toplevel(def.label.c_str());
      gtk_widget_realize(window);
      line("XID " + def.label + " " +
           std::to_string(gdk_x11_window_get_xid(gtk_widget_get_window(window))));
      if (def.label == "main") watch_context_menus(window);
      if (def.label == "splash")
        g_object_weak_ref(
            G_OBJECT(gtk_bin_get_child(GTK_BIN(window))),
            [](gpointer, GObject*) { line("VIEW-FREED splash"); }, nullptr);
    }
    // The splash gets an icon of its own; the others keep the default one.
    auto icon = context::load_icon(context::embedded_icons(), context::icon_path(16));
    if (!icon) return std::unexpected(std::string("no 16-pixel icon"));
    return host.set_window_icon("splash", *icon);
  });
  server.stop();
  serving.join();
  return code;
}
