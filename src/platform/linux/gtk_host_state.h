#pragma once
// The GTK shell host's state and the pieces that share it: windows (gtk_windows.cpp), the page
// server and command bridge (gtk_bridge.cpp) and the main-thread queue (gtk_shell_host.cpp).
// Everything here is touched on the main thread only, except `queue`.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/linux/gobject_ptr.h"
#include "platform/linux/gtk_shell_host.h"
#include "platform/linux/single_instance.h"

namespace kelvo::platform::linux_impl {

struct HostWindow {
  std::string label;
  GtkWidget* window = nullptr;                                       // owned by GTK (a toplevel)
  WebKitWebView* view = nullptr;                                     // a child of `window`
  WebKitUserContentManager* content = nullptr;                       // the view's own
  std::multimap<std::string, std::uint64_t, std::less<>> listeners;  // event -> listener id
  bool covered = false;  // the desktop says the window is wholly covered; its page was told
};

struct ReplyDeleter {
  void operator()(WebKitScriptMessageReply* r) const { webkit_script_message_reply_unref(r); }
};

// A page's command waiting for its answer.
struct PendingReply {
  std::unique_ptr<WebKitScriptMessageReply, ReplyDeleter> reply;
  GObjectPtr<JSCContext> context;
};

struct GtkShellHost::State {
  HostConfig config;
  std::thread::id main_thread;
  CommandHandler commands;
  WindowEventHandler window_events;
  SecondInstanceHandler second_instance;

  GObjectPtr<WebKitWebContext> web_context;
  std::map<std::string, std::unique_ptr<HostWindow>, std::less<>> windows;
  std::optional<SingleInstance> instance;
  std::map<std::uint64_t, PendingReply> replies;
  std::uint64_t next_reply = 1;
  std::uint64_t next_listener = 1;
  int exit_code = 0;
  bool loop_running = false;

  // Work posted to the main thread, run in order by one idle source.
  std::mutex queue_mu;
  std::deque<std::function<void()>> queue;
  bool drain_scheduled = false;

  HostWindow* find(std::string_view label) const;
  void post(std::function<void()> fn);
};

// gtk_bridge.cpp
void init_web_context(GtkShellHost::State& state);
void attach_bridge(GtkShellHost::State& state, HostWindow& window);
void deliver_event(GtkShellHost::State& state, const std::string& event, const std::string& json);
// Answers the page's pending command `id` (main thread).
void finish_reply(GtkShellHost::State& state, std::uint64_t id, CommandResult result);

// gtk_windows.cpp
// Cancels every download the web context starts.
void refuse_downloads(WebKitWebContext* context);
std::expected<void, std::string> build_window(GtkShellHost::State& state,
                                              const platform::WindowDefinition& def, bool visible);
// Shows a window where it was put (moved, or centred), on a Wayland session too.
void show_host_window(GtkWidget* window);

}  // namespace kelvo::platform::linux_impl
