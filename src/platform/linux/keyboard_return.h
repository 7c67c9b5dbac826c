#pragma once
// A window that takes no focus (the overlay) may be given the keyboard all the same, by a
// desktop that pays no heed to what the window asks. Where the keyboard was when it showed is
// kept, and when it hides holding the keyboard, the keyboard goes back there: to the window of
// ours that had it, or under X11 to another program's window, which the window manager is asked
// to activate as a pager asks.
#include <gtk/gtk.h>

namespace kelvo::platform::linux_impl {

// From now on, for the toplevel `window`.
void give_keyboard_back_on_hide(GtkWidget* window);

}  // namespace kelvo::platform::linux_impl
