#pragma once
// A headless tray for tests: records the menu, the icon and every change, and lets tests
// choose items and click the icon as a user would.
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/tray.h"

namespace kelvo::platform::fake {

class FakeTray final : public Tray {
 public:
  struct IconState {
    std::string id;
    Image picture;
    std::string tooltip;
    Image built_picture;  // the picture the icon was built with
    bool menu_on_left_click = false;
    int picture_changes = 0;  // set_picture calls after the icon was built
    int tooltip_changes = 0;  // set_tooltip calls after the icon was built
  };

  std::expected<std::shared_ptr<TrayMenu>, std::string> build_menu(
      std::span<const TrayMenuEntry> entries) override;
  std::expected<std::shared_ptr<TrayIcon>, std::string> build_icon(TrayIconSpec spec) override;
  std::shared_ptr<TrayIcon> icon(std::string_view id) override;

  // Test side.
  // The menu as it stands now (texts and ticks included), in order.
  std::vector<TrayMenuEntry> menu() const;
  std::optional<IconState> icon_state() const;
  // Chooses an item as the user would: runs the menu handler (a check item is not ticked).
  void choose(std::string_view item_id);
  void icon_event(const TrayIconEvent& event);
  // Tells the icon's owner that a tray host is there (or not), as the desktop would.
  void host_change(bool present);
  // Makes build_menu or build_icon fail.
  void fail_menu(bool fail);
  void fail_icon(bool fail);

 private:
  class Item;
  class Icon;
  mutable std::mutex mu_;
  std::vector<TrayMenuEntry> entries_;
  std::optional<IconState> icon_;
  std::shared_ptr<Icon> icon_handle_;
  std::function<void(std::string_view)> on_menu_;
  std::function<void(const TrayIconEvent&)> on_icon_;
  std::function<void(bool)> on_host_;
  bool fail_menu_ = false;
  bool fail_icon_ = false;
};

}  // namespace kelvo::platform::fake
