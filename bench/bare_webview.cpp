// The baseline of the idle-cost benchmark: one GTK window with one web view showing a static
// page, the size of the program's main window. Prints "ready" once the page has loaded.
// --hidden keeps the window hidden until SIGUSR1 shows and focuses it; SIGUSR2 adds twenty
// turns of a chat (a question and a reply of a few paragraphs each) to the page, the bare
// counterpart of a conversation of twenty replies.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr int kWidth = 440, kHeight = 700;  // the main window's size
constexpr const char* kPage =
    "<!doctype html><html><head><meta charset='utf-8'><title>Bare</title>"
    "<style>body{font-family:sans-serif;margin:24px;background:#f6f4ef;color:#222}"
    "h1{font-size:22px}p{line-height:1.5}</style></head><body><h1>A static page</h1>"
    "<p>One window, one web view, nothing that moves: the cost of a web view at rest.</p>"
    "</body></html>";

void on_load(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  std::puts("ready");
  std::fflush(stdout);
}

gboolean on_show(gpointer window) {
  gtk_widget_show_all(GTK_WIDGET(window));
  gtk_window_present(GTK_WINDOW(window));
  return G_SOURCE_CONTINUE;
}

// Twenty chat turns as plain paragraphs, added by the page's own script.
constexpr const char* kTwentyTurns =
    "for (let i = 1; i <= 20; ++i) {"
    "  const q = document.createElement('p'); q.textContent = 'Message ' + i + ' of the memory "
    "run';"
    "  const a = document.createElement('div');"
    "  for (let j = 0; j < 3; ++j) { const p = document.createElement('p');"
    "    p.textContent = 'A reply of a few sentences, as an agent gives them: it answers the "
    "question, says what it did and what is left, and offers the next step. ' + i + '.' + j;"
    "    a.appendChild(p); }"
    "  document.body.append(q, a);"
    "}"
    "window.scrollTo(0, document.body.scrollHeight);";

gboolean on_turns(gpointer view) {
  webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(view), kTwentyTurns, -1, nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
  const bool hidden = argc > 1 && std::strcmp(argv[1], "--hidden") == 0;
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Bare web view");
  gtk_window_set_default_size(GTK_WINDOW(window), kWidth, kHeight);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  GtkWidget* view = webkit_web_view_new();
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load), nullptr);
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kPage, "about:blank");
  if (hidden)
    gtk_widget_show(view);
  else
    on_show(window);
  g_unix_signal_add(SIGUSR1, on_show, window);
  g_unix_signal_add(SIGUSR2, on_turns, view);
  gtk_main();
  return 0;
}
