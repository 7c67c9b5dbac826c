// Windows built from their definitions, each holding one web view of our pages.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/log.h"
#include "platform/linux/bridge_script.h"
#include "platform/linux/gtk_host_state.h"
#include "platform/linux/keyboard_return.h"
#include "platform/linux/page_server.h"
#include "platform/linux/wayland_session.h"
#include "platform/linux/web_engine_painting.h"

namespace kelvo::platform::linux_impl {
namespace {

using State = GtkShellHost::State;

struct WindowRef {
  State* state;
  std::string label;
};

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* ref = static_cast<WindowRef*>(data);
  if (!ref->state->window_events) return FALSE;
  return ref->state->window_events(ref->label, WindowEvent::CloseRequested) ? TRUE : FALSE;
}

// The web view sees the button first; the page still gets the press afterwards.
gboolean on_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* ref = static_cast<WindowRef*>(data);
  if (event->type == GDK_BUTTON_PRESS && event->button == GDK_BUTTON_PRIMARY &&
      ref->state->window_events)
    (void)ref->state->window_events(ref->label, WindowEvent::Pressed);
  return FALSE;
}

// Where the desktop says a window is wholly covered (an X server without a compositing manager;
// with one, no window is ever reported covered), its page is told so (the bridge's `covered`),
// and pauses what it animates: nothing it draws is seen. The view stays in the window, shown, so
// that the keyboard focus and the typing go on as in an uncovered window, and what the page
// shows is there in the first frame it is uncovered.
gboolean on_visibility(GtkWidget*, GdkEventVisibility* event, gpointer data) {
  auto* ref = static_cast<WindowRef*>(data);
  HostWindow* window = ref->state->find(ref->label);
  if (!window) return FALSE;
  const bool covered = event->state == GDK_VISIBILITY_FULLY_OBSCURED;
  if (covered == window->covered) return FALSE;
  window->covered = covered;
  const std::string_view call = covered ? kCoveredCall : kUncoveredCall;
  webkit_web_view_evaluate_javascript(window->view, call.data(), static_cast<gssize>(call.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
  return FALSE;
}

// The last step of showing a window on a Wayland session (show_host_window): its child is mapped
// just before the window itself, which from then on is managed again.
void on_view_map(GtkWidget* view, gpointer) {
  GdkWindow* window = gtk_widget_get_window(gtk_widget_get_toplevel(view));
  if (window) gdk_window_set_override_redirect(window, FALSE);
}

void on_destroy(GtkWidget*, gpointer data) {
  auto* ref = static_cast<WindowRef*>(data);
  ref->state->windows.erase(ref->label);
}

// Only our own pages may be shown: every other navigation and every new window is refused, and
// a response the view cannot show is dropped rather than downloaded.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    if (webkit_response_policy_decision_is_mime_type_supported(
            WEBKIT_RESPONSE_POLICY_DECISION(decision)))
      return FALSE;
    log::warn(log::kApp, "refused a response the window cannot show");
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (uri && is_own_page(uri)) return FALSE;
    const std::string_view text = uri ? uri : "";
    log::warn(log::kApp, "refused a navigation to a {} address",
              text.substr(0, std::min(text.find(':'), size_t{16})));
  } else {
    log::warn(log::kApp, "refused a new window");
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

// The context menu of a chat window: Copy for selected text, Copy Link Address on a link, and
// Cut, Copy, Paste and Select All in a text field. WebKit's other entries (open or download a
// link or image, reload, go back) would load addresses past the navigation policy and
// open_url. WebKit's own items are kept, in its order, since they know whether they apply.
gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                         WebKitHitTestResult* hit, gpointer) {
  std::vector<WebKitContextMenuAction> wanted;
  if (webkit_hit_test_result_context_is_editable(hit)) {
    wanted = {WEBKIT_CONTEXT_MENU_ACTION_CUT, WEBKIT_CONTEXT_MENU_ACTION_COPY,
              WEBKIT_CONTEXT_MENU_ACTION_PASTE, WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL};
  } else {
    if (webkit_hit_test_result_context_is_selection(hit))
      wanted.push_back(WEBKIT_CONTEXT_MENU_ACTION_COPY);
    if (webkit_hit_test_result_context_is_link(hit))
      wanted.push_back(WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD);
  }
  std::vector<GObjectPtr<WebKitContextMenuItem>> kept;
  for (GList* l = webkit_context_menu_get_items(menu); l; l = l->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
    if (std::ranges::find(wanted, webkit_context_menu_item_get_stock_action(item)) != wanted.end())
      kept.emplace_back(WEBKIT_CONTEXT_MENU_ITEM(g_object_ref(item)));
  }
  webkit_context_menu_remove_all(menu);
  for (const auto& item : kept) webkit_context_menu_append(menu, item.get());
  return kept.empty() ? TRUE : FALSE;  // TRUE: no menu at all
}

// No page starts a download: files reach the user through the browser (open_url).
void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  log::warn(log::kApp, "refused a download");
  webkit_download_cancel(download);
}

// Window-manager functions are only known once the window has its GDK window.
void on_realize(GtkWidget* widget, gpointer data) {
  const auto* def = static_cast<const platform::WindowDefinition*>(data);
  if (def->maximizable && def->minimizable && def->closable) return;
  int functions = GDK_FUNC_MOVE | GDK_FUNC_RESIZE;
  if (def->maximizable) functions |= GDK_FUNC_MAXIMIZE;
  if (def->minimizable) functions |= GDK_FUNC_MINIMIZE;
  if (def->closable) functions |= GDK_FUNC_CLOSE;
  gdk_window_set_functions(gtk_widget_get_window(widget), static_cast<GdkWMFunction>(functions));
}

// The overlay: a round button drawn on clear pixels. Without a compositing manager nothing
// behind a window shows through those pixels and the window would be a black square, so there
// it is cut to its circle (for drawing and for clicks); with one, it keeps its whole rectangle.
// A press on it is told at once, as WindowEvent::Pressed.
constexpr std::string_view kOverlay = "overlay";

// The circle that fills the middle of a w x h window, row by row.
cairo_region_t* circle_region(int w, int h) {
  cairo_region_t* region = cairo_region_create();
  const double r = std::min(w, h) / 2.0;
  const double cx = w / 2.0;
  const double cy = h / 2.0;
  for (int y = 0; y < h; ++y) {
    const double dy = y + 0.5 - cy;
    if (std::abs(dy) >= r) continue;
    const double half = std::sqrt(r * r - dy * dy);
    const int x0 = static_cast<int>(std::lround(cx - half));
    const int x1 = static_cast<int>(std::lround(cx + half));
    if (x1 <= x0) continue;
    const cairo_rectangle_int_t row{x0, y, x1 - x0, 1};
    cairo_region_union_rectangle(region, &row);
  }
  return region;
}

void shape_round_window(GtkWidget* window) {
  if (gdk_screen_is_composited(gtk_widget_get_screen(window))) {
    gtk_widget_shape_combine_region(window, nullptr);
    gtk_widget_input_shape_combine_region(window, nullptr);
    return;
  }
  GtkAllocation size;
  gtk_widget_get_allocation(window, &size);
  cairo_region_t* region = circle_region(size.width, size.height);
  gtk_widget_shape_combine_region(window, region);
  gtk_widget_input_shape_combine_region(window, region);
  cairo_region_destroy(region);
}

void on_round_size(GtkWidget* window, GdkRectangle*, gpointer) { shape_round_window(window); }
void on_composited_changed(GdkScreen*, gpointer window) { shape_round_window(GTK_WIDGET(window)); }

void keep_round(GtkWidget* window) {
  g_signal_connect(window, "size-allocate", G_CALLBACK(on_round_size), nullptr);
  g_signal_connect_object(gtk_widget_get_screen(window), "composited-changed",
                          G_CALLBACK(on_composited_changed), window, G_CONNECT_DEFAULT);
}

void apply_definition(GtkWindow* window, const platform::WindowDefinition& def) {
  gtk_window_set_title(window, def.title.c_str());
  gtk_window_set_role(window, def.label.c_str());
  gtk_widget_set_name(GTK_WIDGET(window), def.label.c_str());
  gtk_window_set_default_size(window, static_cast<int>(def.width), static_cast<int>(def.height));
  GdkGeometry geometry{};
  int hints = 0;
  if (def.min_width || def.min_height) {
    geometry.min_width = static_cast<int>(def.min_width.value_or(0));
    geometry.min_height = static_cast<int>(def.min_height.value_or(0));
    hints |= GDK_HINT_MIN_SIZE;
  }
  if (def.max_width || def.max_height) {
    geometry.max_width = static_cast<int>(def.max_width.value_or(G_MAXSHORT));
    geometry.max_height = static_cast<int>(def.max_height.value_or(G_MAXSHORT));
    hints |= GDK_HINT_MAX_SIZE;
  }
  if (hints)
    gtk_window_set_geometry_hints(window, nullptr, &geometry, static_cast<GdkWindowHints>(hints));
  if (def.centred) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  gtk_window_set_resizable(window, def.resizable);
  // A window that can't be resized takes its content's size; the web view asks for none.
  if (!def.resizable)
    gtk_widget_set_size_request(GTK_WIDGET(window), static_cast<int>(def.width),
                                static_cast<int>(def.height));
  gtk_window_set_decorated(window, def.decorations);
  gtk_window_set_deletable(window, def.closable);
  gtk_window_set_keep_above(window, def.always_on_top);
  gtk_window_set_skip_taskbar_hint(window, def.skip_taskbar);
  gtk_window_set_skip_pager_hint(window, def.skip_taskbar);
  gtk_window_set_focus_on_map(window, def.focused);
  gtk_window_set_accept_focus(window, def.focusable);
  if (def.transparent) {
    GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(GTK_WIDGET(window)));
    if (rgba)
      gtk_widget_set_visual(GTK_WIDGET(window), rgba);
    else
      log::warn(log::kApp, "window {}: the screen has no transparent visual", def.label);
    gtk_widget_set_app_paintable(GTK_WIDGET(window), TRUE);
    if (def.label == kOverlay) keep_round(GTK_WIDGET(window));
  }
}

WebKitWebView* new_view(State& s, WebKitUserContentManager* content) {
  // Related views share the first view's web process.
  HostWindow* main = s.find("main");
  GObject* view =
      main ? G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", main->view,
                                   "user-content-manager", content, nullptr))
           : G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", s.web_context.get(),
                                   "user-content-manager", content, nullptr));
  return WEBKIT_WEB_VIEW(view);
}

// The settings every view gets. The caret of a focused field stays lit: each blink makes the
// web engine render a new frame, so a shown window with a focused field would never fall
// idle. Blinking stays on with the longest period GTK allows (the caret shows at once and
// turns off after 12 days): with blinking off the web engine's caret timer runs with a zero
// period and renders at the display's rate for as long as the field has the focus. The web
// process takes both settings from this process's GTK settings. Acceleration and WebGL keep
// their defaults: the pages' 3D canvas needs a WebGL context. Without a graphics card the
// compositor redraws only what changed, and the pages are told that WebGL draws in software
// (web_engine_painting.h).
void configure_view(WebKitWebView* view) {
  g_object_set(gtk_settings_get_default(), "gtk-cursor-blink", TRUE, "gtk-cursor-blink-time",
               G_MAXINT, nullptr);
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  composite_changes_only_without_graphics_card(settings);
}

}  // namespace

void refuse_downloads(WebKitWebContext* context) {
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);
}

std::expected<void, std::string> build_window(State& s, const platform::WindowDefinition& def,
                                              bool visible) {
  if (s.find(def.label)) return std::unexpected(fmt::format("window {} exists", def.label));
  if (!s.web_context) return std::unexpected(std::string("the web context is not ready"));
  auto window = std::make_unique<HostWindow>();
  window->label = def.label;
  // Every window that may have the keyboard is managed, the splash on a Wayland session too:
  // an unmanaged window (a popup) never gets the keyboard there. show_host_window has such a
  // window shown where it was put. One that takes no focus (the overlay) is a popup there from
  // its creation, through XWayland: the compositor gives the keyboard to every managed window it
  // shows, whatever the window asks, and shows a window made unmanaged only after its creation
  // nowhere. (A Wayland client's popup needs a parent window: natively it stays a toplevel.)
  const bool popup = wayland_session() && !def.focusable && windows_through_x11();
  window->window = gtk_window_new(popup ? GTK_WINDOW_POPUP : GTK_WINDOW_TOPLEVEL);
  GtkWindow* gtk_window = GTK_WINDOW(window->window);
  apply_definition(gtk_window, def);

  window->content = webkit_user_content_manager_new();
  window->view = new_view(s, window->content);
  g_object_unref(window->content);  // the view holds it
  configure_view(window->view);
  tell_pages_webgl_is_software_without_graphics_card(window->content);
  if (def.transparent) {
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(window->view, &clear);
  }
  // File drops into the page are refused: the view accepts no drag at all.
  gtk_drag_dest_unset(GTK_WIDGET(window->view));
  g_signal_connect(window->view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(window->view, "create", G_CALLBACK(on_create), nullptr);
  g_signal_connect(window->view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
  attach_bridge(s, *window);
  gtk_container_add(GTK_CONTAINER(gtk_window), GTK_WIDGET(window->view));
  gtk_widget_show(GTK_WIDGET(window->view));

  auto* ref = new WindowRef{&s, def.label};
  g_signal_connect(gtk_window, "delete-event", G_CALLBACK(on_delete), ref);
  gtk_widget_add_events(window->window, GDK_VISIBILITY_NOTIFY_MASK);
  g_signal_connect(gtk_window, "visibility-notify-event", G_CALLBACK(on_visibility), ref);
  if (def.label == kOverlay)
    g_signal_connect(window->view, "button-press-event", G_CALLBACK(on_press), ref);
  if (wayland_session() && !popup)
    g_signal_connect(window->view, "map", G_CALLBACK(on_view_map), nullptr);
  if (!def.focusable) give_keyboard_back_on_hide(window->window);
  g_signal_connect_data(
      gtk_window, "destroy", G_CALLBACK(on_destroy), ref,
      [](gpointer p, GClosure*) { delete static_cast<WindowRef*>(p); }, G_CONNECT_DEFAULT);
  g_signal_connect_data(
      gtk_window, "realize", G_CALLBACK(on_realize), new platform::WindowDefinition(def),
      [](gpointer p, GClosure*) { delete static_cast<platform::WindowDefinition*>(p); },
      G_CONNECT_DEFAULT);

  const std::string uri = fmt::format("{}{}", kPagePrefix, def.page);
  webkit_web_view_load_uri(window->view, uri.c_str());
  HostWindow& stored = *window;
  s.windows.emplace(def.label, std::move(window));
  if (visible) show_host_window(stored.window);
  return {};
}

// Through XWayland a compositor may place a window it manages only where its X window is when
// it asks to be shown, and take every move asked of it before for a request of its own size
// alone (weston does). So on a Wayland session, until it is shown, the window is let be by the
// window manager (override-redirect): GTK moves it itself to where it was put (moved, or
// centred), and it asks to be shown, as a managed window again, from there (on_view_map).
void show_host_window(GtkWidget* window) {
  if (wayland_session() && !gtk_widget_get_visible(window)) {
    gtk_widget_realize(window);
    gdk_window_set_override_redirect(gtk_widget_get_window(window), TRUE);
  }
  gtk_widget_show(window);
}

}  // namespace kelvo::platform::linux_impl
