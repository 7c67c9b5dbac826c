#pragma once
// The tray as a StatusNotifierItem on the session bus: the icon's picture (IconPixmap, ARGB32
// in network byte order), its tooltip and Activate, with the menu exported through dbusmenu.
// The item registers with the StatusNotifierWatcher, and again whenever a watcher appears; the
// icon's owner hears whether a watcher is there.
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/tray.h"

namespace kelvo::platform::linux_impl {

class SniTray final : public Tray {
 public:
  SniTray();
  ~SniTray() override;
  SniTray(const SniTray&) = delete;
  SniTray& operator=(const SniTray&) = delete;

  std::expected<std::shared_ptr<TrayMenu>, std::string> build_menu(
      std::span<const TrayMenuEntry> entries) override;
  std::expected<std::shared_ptr<TrayIcon>, std::string> build_icon(TrayIconSpec spec) override;
  std::shared_ptr<TrayIcon> icon(std::string_view id) override;

 private:
  class Icon;
  std::mutex mu_;
  std::map<std::string, std::shared_ptr<Icon>, std::less<>> icons_;
};

}  // namespace kelvo::platform::linux_impl
