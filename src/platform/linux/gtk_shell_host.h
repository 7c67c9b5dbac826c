#pragma once
// The desktop shell on GTK 3 and WebKitGTK: windows built from their definitions, one web view
// each (one shared web context, related views, one web process), the pages served from the
// embedded asset table under the content-security policy, the command bridge, events to the
// pages, single instance, restart and quit.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/asset_table.h"
#include "platform/shell_host.h"

namespace kelvo::platform::linux_impl {

struct HostConfig {
  std::string identifier;  // names the single-instance lock and socket
  const platform::AssetTable* pages = nullptr;
  std::string security_policy;  // sent with every page response
  std::optional<Image> default_icon;
  std::vector<std::string> argv;  // the whole command line, for restart
};

// Opens the display: an error saying a graphical session is needed when there is none.
std::expected<void, std::string> open_display();

class GtkShellHost final : public ShellHost {
 public:
  // Call open_display first, on the thread that becomes the main thread.
  explicit GtkShellHost(HostConfig config);
  ~GtkShellHost() override;

  void set_command_handler(CommandHandler handler) override;
  void set_window_event_handler(WindowEventHandler handler) override;
  void set_second_instance_handler(SecondInstanceHandler handler) override;
  // A second instance hands its arguments to the first and returns 0 without running setup.
  int run_event_loop(std::function<std::expected<void, std::string>()> setup) override;
  void post_to_main(std::function<void()> fn) override;
  bool on_main_thread() const override;
  void emit(std::string_view event, const nlohmann::ordered_json& payload) override;
  std::expected<void, std::string> create_window(const platform::WindowDefinition& def,
                                                 bool visible) override;
  bool has_window(std::string_view label) const override;
  bool window_shown(std::string_view label) const override;
  std::expected<void, std::string> show_window(std::string_view label) override;
  std::expected<void, std::string> hide_window(std::string_view label) override;
  std::expected<void, std::string> unminimize_window(std::string_view label) override;
  std::expected<void, std::string> focus_window(std::string_view label) override;
  std::expected<void, std::string> set_window_icon(std::string_view label,
                                                   const Image& icon) override;
  // Destroys the window and its web view; the shared web context and web process stay for the
  // other views.
  std::expected<void, std::string> destroy_window(std::string_view label) override;
  void ask_yes_no(std::string title, std::string text, std::function<void(bool)> answer) override;
  // GDK works in logical pixels: these convert with the monitor's or the window's scale.
  std::expected<MonitorGeometry, std::string> primary_monitor() override;
  std::expected<WindowSize, std::string> window_outer_size(std::string_view label) override;
  std::expected<void, std::string> move_window(std::string_view label, int x, int y) override;
  void restart() override;
  void quit(int code) override;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace kelvo::platform::linux_impl
