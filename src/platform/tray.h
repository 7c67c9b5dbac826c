#pragma once
// The tray: a menu of items with ids and an icon with a picture, a tooltip and that menu.
// Item and icon handles may be changed from any thread; the changes never fail the caller.
// Handlers run on the main thread.
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/shell_host.h"

namespace kelvo::platform {

struct TrayMenuEntry {
  enum class Kind { Item, Check, Separator };
  Kind kind = Kind::Item;
  std::string id;  // empty for separators
  std::string text;
  std::string accelerator;  // shown beside the text, in shortcut syntax; empty for none
  bool checked = false;     // check items only
  bool enabled = true;
};

// One item of the tray menu. A check item never ticks itself when chosen, and changing it
// never calls the menu handler.
class TrayMenuItem {
 public:
  virtual ~TrayMenuItem() = default;
  virtual void set_text(std::string_view text) = 0;
  virtual void set_checked(bool checked) = 0;  // check items only
};

class TrayMenu {
 public:
  virtual ~TrayMenu() = default;
  // The item with `id`; null for an unknown id.
  virtual std::shared_ptr<TrayMenuItem> item(std::string_view id) = 0;
};

// A click on the icon, by the button that made it: the desktop's tray tells of clicks only.
struct TrayIconEvent {
  enum class Button { Left, Right, Middle };
  Button button = Button::Left;
  bool operator==(const TrayIconEvent&) const = default;
};

class TrayIcon {
 public:
  virtual ~TrayIcon() = default;
  virtual void set_picture(const Image& picture) = 0;  // 64 x 64 RGBA
  virtual void set_tooltip(std::string_view text) = 0;
};

struct TrayIconSpec {
  std::string id;
  Image picture;
  std::string tooltip;
  std::shared_ptr<TrayMenu> menu;
  bool menu_on_left_click = false;  // the menu always opens on a right click
  std::function<void(std::string_view item_id)> on_menu_event;
  std::function<void(const TrayIconEvent&)> on_icon_event;
  // Whether the desktop has a tray host that shows the icon: told once when that is first known,
  // then at every change.
  std::function<void(bool present)> on_host_change;
};

class Tray {
 public:
  virtual ~Tray() = default;
  // Main thread only.
  virtual std::expected<std::shared_ptr<TrayMenu>, std::string> build_menu(
      std::span<const TrayMenuEntry> entries) = 0;
  virtual std::expected<std::shared_ptr<TrayIcon>, std::string> build_icon(TrayIconSpec spec) = 0;
  // The icon built with `id`; null when there is none.
  virtual std::shared_ptr<TrayIcon> icon(std::string_view id) = 0;
};

}  // namespace kelvo::platform
