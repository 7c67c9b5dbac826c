#pragma once
// The desktop shell: the main loop, windows with their web views, the command bridge, events to
// the pages, single instance, restart and quit. Only the main thread touches windows; every
// other thread posts to it.
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/json_text.h"
#include "platform/window_definition.h"

namespace kelvo::platform {

using Bytes = std::vector<std::uint8_t>;

// A command's answer: JSON (null for no value; objects keep their field order) or raw bytes;
// an error is a text.
using Reply = std::variant<nlohmann::ordered_json, Bytes>;
using CommandResult = std::expected<Reply, std::string>;
// Answers the page; callable once, from any thread.
using Responder = std::function<void(CommandResult)>;

struct Invocation {
  std::string name;
  nlohmann::json args;  // the page's argument object
  std::string window;   // label of the calling window, taken from its web view
  Responder respond;
  // Keys the page's text gave twice inside `args` (see PageMessage).
  base::DuplicateKeys repeated_keys;
};

// Returns false for an unknown command; the host then answers "Command {} not found".
using CommandHandler = std::function<bool(Invocation)>;

// A monitor's rectangle in physical pixels of the desktop and its display scale factor.
struct MonitorGeometry {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  double scale = 1.0;
};
// A window's outer size (the whole window rectangle) in physical pixels.
struct WindowSize {
  int width = 0;
  int height = 0;
};

// Pressed: the primary button went down on the overlay, told before its page hears of the
// click (the page's own handling waits while its web process is busy drawing).
enum class WindowEvent { CloseRequested, Pressed, Other };
// Returns true to prevent the default action (for a close request: closing).
using WindowEventHandler = std::function<bool(std::string_view label, WindowEvent)>;

using SecondInstanceHandler =
    std::function<void(std::vector<std::string> args, std::string working_dir)>;

// A picture in straight RGBA, row by row.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
};

class ShellHost {
 public:
  virtual ~ShellHost() = default;

  // Hooks, installed before run_event_loop.
  virtual void set_command_handler(CommandHandler handler) = 0;
  virtual void set_window_event_handler(WindowEventHandler handler) = 0;
  virtual void set_second_instance_handler(SecondInstanceHandler handler) = 0;

  // Builds the application: runs `setup` on the main thread, then the event loop until quit.
  // A setup error ends the process with "error while building Kelvo".
  virtual int run_event_loop(std::function<std::expected<void, std::string>()> setup) = 0;

  // Runs `fn` on the main thread, in the order posted; returns at once.
  virtual void post_to_main(std::function<void()> fn) = 0;
  virtual bool on_main_thread() const = 0;

  // Sends an event to every window. Never fails the caller; events keep their order.
  virtual void emit(std::string_view event, const nlohmann::ordered_json& payload) = 0;

  // Windows, by label. Main thread only.
  virtual std::expected<void, std::string> create_window(const platform::WindowDefinition& def,
                                                         bool visible) = 0;
  virtual bool has_window(std::string_view label) const = 0;
  // True while the window is on screen: shown and not minimised.
  virtual bool window_shown(std::string_view label) const = 0;
  virtual std::expected<void, std::string> show_window(std::string_view label) = 0;
  virtual std::expected<void, std::string> hide_window(std::string_view label) = 0;
  virtual std::expected<void, std::string> unminimize_window(std::string_view label) = 0;
  virtual std::expected<void, std::string> focus_window(std::string_view label) = 0;
  virtual std::expected<void, std::string> set_window_icon(std::string_view label,
                                                           const Image& icon) = 0;
  // The primary monitor: the one the desktop names primary, else the one at its origin.
  virtual std::expected<MonitorGeometry, std::string> primary_monitor() = 0;
  virtual std::expected<WindowSize, std::string> window_outer_size(std::string_view label) = 0;
  // Moves the window's top-left corner to (x, y) in physical pixels of the desktop.
  virtual std::expected<void, std::string> move_window(std::string_view label, int x, int y) = 0;
  // Closes the window for good, with its web view; its label is free again afterwards.
  virtual std::expected<void, std::string> destroy_window(std::string_view label) = 0;

  // Asks a yes/no question in a message box of its own (no owner window) with the information
  // icon, No as the default button, brought to the front. `answer` is called once, on the main
  // thread, with true only for Yes; false when the box could not be shown. Any thread.
  virtual void ask_yes_no(std::string title, std::string text,
                          std::function<void(bool)> answer) = 0;

  // Starts the same program again with the same arguments and ends this process.
  virtual void restart() = 0;
  // Ends the process with `code` after the event loop stops.
  virtual void quit(int code) = 0;
};

}  // namespace kelvo::platform
