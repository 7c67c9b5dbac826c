#pragma once
// The helper programs' main loop: runs the default GLib main context until SIGTERM.
#include <glib-unix.h>
#include <glib.h>

#include <csignal>

namespace kelvo::testing {

inline void run_until_sigterm() {
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_unix_signal_add(
      SIGTERM,
      [](gpointer l) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(l));
        return G_SOURCE_REMOVE;
      },
      loop);
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
}

}  // namespace kelvo::testing
