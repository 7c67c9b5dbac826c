#include "platform/linux/keyboard_return.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

#include "base/log.h"

namespace kelvo::platform::linux_impl {
namespace {

// Where the keyboard was when the window showed.
struct Before {
  GtkWindow* ours = nullptr;  // cleared when that window goes
  ::Window other = None;      // another program's window (X11)

  void forget_ours() {
    if (ours) g_object_remove_weak_pointer(G_OBJECT(ours), reinterpret_cast<gpointer*>(&ours));
    ours = nullptr;
  }
  ~Before() { forget_ours(); }
};

Display* x_display_of(GtkWidget* widget) {
  GdkDisplay* display = gtk_widget_get_display(widget);
  return GDK_IS_X11_DISPLAY(display) ? GDK_DISPLAY_XDISPLAY(display) : nullptr;
}

Atom atom(Display* display, const char* name) { return XInternAtom(display, name, False); }

// The window the window manager says is active (_NET_ACTIVE_WINDOW), or None.
::Window active_window(Display* display) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  ::Window active = None;
  if (XGetWindowProperty(display, DefaultRootWindow(display), atom(display, "_NET_ACTIVE_WINDOW"),
                         0, 1, False, XA_WINDOW, &type, &format, &count, &after,
                         &data) == Success &&
      data) {
    if (type == XA_WINDOW && format == 32 && count == 1)
      active = static_cast<::Window>(*reinterpret_cast<unsigned long*>(data));
    XFree(data);
  }
  return active;
}

bool is_ours(::Window window) {
  GList* toplevels = gtk_window_list_toplevels();
  bool found = false;
  for (GList* l = toplevels; l && !found; l = l->next) {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(l->data));
    found = gdk && GDK_IS_X11_WINDOW(gdk) && GDK_WINDOW_XID(gdk) == window;
  }
  g_list_free(toplevels);
  return found;
}

void on_show(GtkWidget* widget, gpointer data) {
  auto* before = static_cast<Before*>(data);
  before->forget_ours();
  before->other = None;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* l = toplevels; l; l = l->next) {
    auto* window = GTK_WINDOW(l->data);
    if (GTK_WIDGET(window) == widget || !gtk_window_is_active(window)) continue;
    before->ours = window;
    g_object_add_weak_pointer(G_OBJECT(window), reinterpret_cast<gpointer*>(&before->ours));
    break;
  }
  g_list_free(toplevels);
  if (before->ours) return;
  if (Display* display = x_display_of(widget)) {
    const ::Window active = active_window(display);
    if (active != None && !is_ours(active)) before->other = active;
  }
}

// Asks the window manager to activate `window`, as a pager does (which it does not refuse).
void activate_other(GtkWidget* widget, Display* display, ::Window window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = atom(display, "_NET_ACTIVE_WINDOW");
  event.xclient.format = 32;
  event.xclient.data.l[0] = 2;  // from a pager
  event.xclient.data.l[1] =
      static_cast<long>(gdk_x11_get_server_time(gtk_widget_get_window(widget)));
  XSendEvent(display, DefaultRootWindow(display), False,
             SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XFlush(display);
}

// Runs as the window is taken off the screen: the focus it had is still what GTK knows.
void on_hide(GtkWidget* widget, gpointer data) {
  auto* before = static_cast<Before*>(data);
  if (!gtk_window_has_toplevel_focus(GTK_WINDOW(widget))) return;
  Display* display = x_display_of(widget);
  const char* name = gtk_widget_get_name(widget);
  if (before->ours && gtk_widget_get_visible(GTK_WIDGET(before->ours))) {
    log::info(log::kApp, "window {} went with the keyboard: it goes back to window {}", name,
              gtk_widget_get_name(GTK_WIDGET(before->ours)));
    GdkWindow* ours = gtk_widget_get_window(GTK_WIDGET(before->ours));
    gtk_window_present_with_time(
        before->ours, display && ours ? gdk_x11_get_server_time(ours) : GDK_CURRENT_TIME);
  } else if (display && before->other != None) {
    log::info(log::kApp, "window {} went with the keyboard: it goes back to another program's",
              name);
    activate_other(widget, display, before->other);
  }
}

}  // namespace

void give_keyboard_back_on_hide(GtkWidget* window) {
  auto* before = new Before();
  g_object_set_data_full(G_OBJECT(window), "kelvo-keyboard-before", before,
                         [](gpointer p) { delete static_cast<Before*>(p); });
  g_signal_connect(window, "show", G_CALLBACK(on_show), before);
  g_signal_connect(window, "hide", G_CALLBACK(on_hide), before);
}

}  // namespace kelvo::platform::linux_impl
