#pragma once
// The tray as a StatusNotifierItem on the session bus: the icon's picture (IconPixmap, ARGB32
// in network byte order), its tooltip and Activate, with the menu exported through dbusmenu.
// The item registers with the StatusNotifierWatcher, and again whenever a watcher appears; the
// icon's owner hears whether a watcher is there. Changes of the items and the icon, made on any
// thread, go to the main loop through the shell host's queue, in order with its other posted
// work and its events to the pages.
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/tray.h"

namespace kelvo::platform::linux_impl {

class SniTray final : public Tray {
 public:
  // `host` outlives the tray.
  explicit SniTray(ShellHost& host);
  ~SniTray() override;
  SniTray(const SniTray&) = delete;
  SniTray& operator=(const SniTray&) = delete;

  std::expected<std::shared_ptr<TrayMenu>, std::string> build_menu(
      std::span<const TrayMenuEntry> entries) override;
  std::expected<std::shared_ptr<TrayIcon>, std::string> build_icon(TrayIconSpec spec) override;
  std::shared_ptr<TrayIcon> icon(std::string_view id) override;

 private:
  class Icon;
  ShellHost& host_;
  std::mutex mu_;
  std::map<std::string, std::shared_ptr<Icon>, std::less<>> icons_;
};

}  // namespace kelvo::platform::linux_impl
