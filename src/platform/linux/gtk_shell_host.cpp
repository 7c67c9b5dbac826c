#include "platform/linux/gtk_shell_host.h"

#include "platform/linux/restart.h"

#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/catch_all.h"
#include "base/log.h"
#include "platform/linux/gtk_host_state.h"
#include "platform/linux/wayland_session.h"

namespace kelvo::platform::linux_impl {
namespace {

using State = GtkShellHost::State;

gboolean drain_one(gpointer data) {
  auto* state = static_cast<State*>(data);
  std::function<void()> fn;
  {
    std::lock_guard lock(state->queue_mu);
    if (state->queue.empty()) {
      state->drain_scheduled = false;
      return G_SOURCE_REMOVE;
    }
    fn = std::move(state->queue.front());
    state->queue.pop_front();
  }
  base::catch_all("main loop", fn);
  return G_SOURCE_CONTINUE;
}

std::string working_dir() {
  std::vector<char> buf(4096);
  return ::getcwd(buf.data(), buf.size()) ? std::string(buf.data()) : std::string();
}

GdkPixbuf* pixbuf_of(const Image& icon) {
  if (icon.width <= 0 || icon.height <= 0 ||
      icon.rgba.size() != static_cast<size_t>(icon.width) * icon.height * 4)
    return nullptr;
  GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, icon.width,
                                                icon.height, icon.width * 4);
  g_bytes_unref(bytes);
  return pixbuf;
}

}  // namespace

HostWindow* State::find(std::string_view label) const {
  auto it = windows.find(label);
  return it == windows.end() ? nullptr : it->second.get();
}

void State::post(std::function<void()> fn) {
  std::lock_guard lock(queue_mu);
  queue.push_back(std::move(fn));
  if (!drain_scheduled) {
    drain_scheduled = true;
    g_idle_add_full(G_PRIORITY_DEFAULT, drain_one, this, nullptr);
  }
}

std::expected<void, std::string> open_display() {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if ((!x11 || !*x11) && (!wayland || !*wayland))
    return std::unexpected(std::string(
        "Kelvo needs a graphical session: no display was found (DISPLAY and WAYLAND_DISPLAY "
        "are not set)."));
  // On a Wayland session the windows go through XWayland where it runs: a Wayland client cannot
  // place its own windows, and the overlay must sit above the bottom of the primary monitor.
  // A GDK_BACKEND of the user's own still decides (GDK would try it only among the allowed).
  const char* chosen = std::getenv("GDK_BACKEND");
  if (wayland_session() && x11 && *x11 && (!chosen || !*chosen)) gdk_set_allowed_backends("x11");
  if (!gtk_init_check(nullptr, nullptr))
    return std::unexpected(
        std::string("Kelvo needs a graphical session: the display could not be opened."));
  return {};
}

GtkShellHost::GtkShellHost(HostConfig config) : state_(std::make_unique<State>()) {
  state_->config = std::move(config);
  state_->main_thread = std::this_thread::get_id();
  program_file();  // before an update can replace it
}

GtkShellHost::~GtkShellHost() = default;

void GtkShellHost::set_command_handler(CommandHandler h) { state_->commands = std::move(h); }
void GtkShellHost::set_window_event_handler(WindowEventHandler h) {
  state_->window_events = std::move(h);
}
void GtkShellHost::set_second_instance_handler(SecondInstanceHandler h) {
  state_->second_instance = std::move(h);
}

int GtkShellHost::run_event_loop(std::function<std::expected<void, std::string>()> setup) {
  State& s = *state_;
  auto instance = SingleInstance::acquire(g_get_user_runtime_dir(), s.config.identifier);
  if (!instance) {
    std::fprintf(stderr, "error while building Kelvo: %s\n", instance.error().c_str());
    return 1;
  }
  if (!instance->primary()) {
    std::vector<std::string> args;
    if (s.config.argv.size() > 1) args.assign(s.config.argv.begin() + 1, s.config.argv.end());
    if (auto sent = instance->forward(args, working_dir()); !sent) {
      std::fprintf(stderr, "%s\n", sent.error().c_str());
      return 1;
    }
    return 0;
  }
  s.instance.emplace(std::move(*instance));
  auto listening = s.instance->listen([this](std::vector<std::string> args, std::string cwd) {
    if (state_->second_instance) state_->second_instance(std::move(args), std::move(cwd));
  });
  if (!listening) log::warn(log::kApp, "single instance: {}", listening.error());

  if (s.config.default_icon)
    if (GdkPixbuf* icon = pixbuf_of(*s.config.default_icon)) {
      gtk_window_set_default_icon(icon);
      g_object_unref(icon);
    }
  init_web_context(s);

  if (auto built = setup(); !built) {
    std::fprintf(stderr, "error while building Kelvo: %s\n", built.error().c_str());
    return 1;
  }
  s.loop_running = true;
  gtk_main();
  s.loop_running = false;
  return s.exit_code;
}

void GtkShellHost::post_to_main(std::function<void()> fn) { state_->post(std::move(fn)); }

bool GtkShellHost::on_main_thread() const {
  return std::this_thread::get_id() == state_->main_thread;
}

void GtkShellHost::emit(std::string_view event, const nlohmann::ordered_json& payload) {
  std::string json = payload.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  state_->post([state = state_.get(), name = std::string(event), json = std::move(json)] {
    deliver_event(*state, name, json);
  });
}

std::expected<void, std::string> GtkShellHost::create_window(const platform::WindowDefinition& def,
                                                             bool visible) {
  return build_window(*state_, def, visible);
}

bool GtkShellHost::has_window(std::string_view label) const {
  return state_->find(label) != nullptr;
}

bool GtkShellHost::window_shown(std::string_view label) const {
  HostWindow* w = state_->find(label);
  if (!w || !gtk_widget_get_visible(w->window)) return false;
  GdkWindow* shown = gtk_widget_get_window(w->window);
  return shown && !(gdk_window_get_state(shown) & GDK_WINDOW_STATE_ICONIFIED);
}

namespace {
template <typename F>
std::expected<void, std::string> with_window(State& s, std::string_view label, F&& fn) {
  HostWindow* w = s.find(label);
  if (!w) return std::unexpected(fmt::format("window {} not found", label));
  fn(GTK_WINDOW(w->window));
  return {};
}
}  // namespace

std::expected<void, std::string> GtkShellHost::show_window(std::string_view label) {
  return with_window(*state_, label, [](GtkWindow* w) { show_host_window(GTK_WIDGET(w)); });
}

std::expected<void, std::string> GtkShellHost::hide_window(std::string_view label) {
  return with_window(*state_, label, [](GtkWindow* w) { gtk_widget_hide(GTK_WIDGET(w)); });
}

std::expected<void, std::string> GtkShellHost::unminimize_window(std::string_view label) {
  return with_window(*state_, label, [](GtkWindow* w) { gtk_window_deiconify(w); });
}

std::expected<void, std::string> GtkShellHost::focus_window(std::string_view label) {
  return with_window(*state_, label,
                     [](GtkWindow* w) { gtk_window_present_with_time(w, GDK_CURRENT_TIME); });
}

std::expected<void, std::string> GtkShellHost::set_window_icon(std::string_view label,
                                                               const Image& icon) {
  GdkPixbuf* pixbuf = pixbuf_of(icon);
  if (!pixbuf) return std::unexpected(std::string("the window icon is not a valid picture"));
  auto done = with_window(*state_, label, [&](GtkWindow* w) { gtk_window_set_icon(w, pixbuf); });
  g_object_unref(pixbuf);
  return done;
}

std::expected<MonitorGeometry, std::string> GtkShellHost::primary_monitor() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return std::unexpected(std::string("no display"));
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (!monitor) monitor = gdk_display_get_monitor_at_point(display, 0, 0);
  if (!monitor) return std::unexpected(std::string("no monitor"));
  GdkRectangle area{};
  gdk_monitor_get_geometry(monitor, &area);
  const int scale = gdk_monitor_get_scale_factor(monitor);
  return MonitorGeometry{area.x * scale, area.y * scale, area.width * scale, area.height * scale,
                         static_cast<double>(scale)};
}

std::expected<WindowSize, std::string> GtkShellHost::window_outer_size(std::string_view label) {
  HostWindow* w = state_->find(label);
  if (!w) return std::unexpected(fmt::format("window {} not found", label));
  const int scale = gtk_widget_get_scale_factor(w->window);
  GdkRectangle frame{};
  if (GdkWindow* shown = gtk_widget_get_window(w->window)) {
    gdk_window_get_frame_extents(shown, &frame);
  } else {  // not realized yet: the size it will have, without decorations
    gtk_window_get_size(GTK_WINDOW(w->window), &frame.width, &frame.height);
  }
  return WindowSize{frame.width * scale, frame.height * scale};
}

std::expected<void, std::string> GtkShellHost::move_window(std::string_view label, int x, int y) {
  return with_window(*state_, label, [&](GtkWindow* w) {
    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w));
    gtk_window_move(w, x / scale, y / scale);
  });
}

std::expected<void, std::string> GtkShellHost::destroy_window(std::string_view label) {
  HostWindow* w = state_->find(label);
  if (!w) return std::unexpected(fmt::format("window {} not found", label));
  // The window's "destroy" handler drops its entry; the web view goes with its toplevel.
  gtk_widget_destroy(w->window);
  return {};
}

void GtkShellHost::restart() {
  log::info(log::kApp, "restarting");
  log::flush();
  std::fflush(nullptr);
  // Our descriptors are close-on-exec, so the new process takes the single-instance lock anew.
  const std::string reason = exec_program(state_->config.argv);
  log::error(log::kApp, "couldn't restart: {}", reason);
  quit(1);
}

void GtkShellHost::quit(int code) {
  state_->post([state = state_.get(), code] {
    state->exit_code = code;
    if (state->loop_running) gtk_main_quit();
  });
}

}  // namespace kelvo::platform::linux_impl
