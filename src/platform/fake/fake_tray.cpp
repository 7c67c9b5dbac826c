#include "platform/fake/fake_tray.h"

namespace kelvo::platform::fake {

class FakeTray::Item final : public TrayMenuItem {
 public:
  Item(FakeTray& tray, size_t index) : tray_(tray), index_(index) {}
  void set_text(std::string_view text) override {
    std::lock_guard lock(tray_.mu_);
    tray_.entries_[index_].text = std::string(text);
  }
  void set_checked(bool checked) override {
    std::lock_guard lock(tray_.mu_);
    tray_.entries_[index_].checked = checked;
  }

 private:
  FakeTray& tray_;
  size_t index_;
};

class FakeTray::Icon final : public TrayIcon {
 public:
  explicit Icon(FakeTray& tray) : tray_(tray) {}
  void set_picture(const Image& picture) override {
    std::lock_guard lock(tray_.mu_);
    tray_.icon_->picture = picture;
    ++tray_.icon_->picture_changes;
  }
  void set_tooltip(std::string_view text) override {
    std::lock_guard lock(tray_.mu_);
    tray_.icon_->tooltip = std::string(text);
    ++tray_.icon_->tooltip_changes;
  }

 private:
  FakeTray& tray_;
};

namespace {
class Menu final : public TrayMenu {
 public:
  std::map<std::string, std::shared_ptr<TrayMenuItem>, std::less<>> items;
  std::shared_ptr<TrayMenuItem> item(std::string_view id) override {
    auto it = items.find(id);
    return it == items.end() ? nullptr : it->second;
  }
};
}  // namespace

std::expected<std::shared_ptr<TrayMenu>, std::string> FakeTray::build_menu(
    std::span<const TrayMenuEntry> entries) {
  std::lock_guard lock(mu_);
  if (fail_menu_) return std::unexpected(std::string("couldn't build the tray menu"));
  auto menu = std::make_shared<Menu>();
  entries_.assign(entries.begin(), entries.end());
  for (size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i].kind != TrayMenuEntry::Kind::Separator)
      menu->items[entries_[i].id] = std::make_shared<Item>(*this, i);
  return menu;
}

std::expected<std::shared_ptr<TrayIcon>, std::string> FakeTray::build_icon(TrayIconSpec spec) {
  std::lock_guard lock(mu_);
  if (fail_icon_) return std::unexpected(std::string("couldn't build the tray icon"));
  icon_ = IconState{spec.id,
                    spec.picture,
                    std::move(spec.tooltip),
                    std::move(spec.picture),
                    spec.menu_on_left_click,
                    0,
                    0};
  on_menu_ = std::move(spec.on_menu_event);
  on_icon_ = std::move(spec.on_icon_event);
  on_host_ = std::move(spec.on_host_change);
  icon_handle_ = std::make_shared<Icon>(*this);
  return icon_handle_;
}

std::shared_ptr<TrayIcon> FakeTray::icon(std::string_view id) {
  std::lock_guard lock(mu_);
  if (!icon_ || icon_->id != id) return nullptr;
  return icon_handle_;
}

std::vector<TrayMenuEntry> FakeTray::menu() const {
  std::lock_guard lock(mu_);
  return entries_;
}

std::optional<FakeTray::IconState> FakeTray::icon_state() const {
  std::lock_guard lock(mu_);
  return icon_;
}

void FakeTray::choose(std::string_view item_id) {
  std::function<void(std::string_view)> handler;
  {
    std::lock_guard lock(mu_);
    handler = on_menu_;
  }
  if (handler) handler(item_id);
}

void FakeTray::icon_event(const TrayIconEvent& event) {
  std::function<void(const TrayIconEvent&)> handler;
  {
    std::lock_guard lock(mu_);
    handler = on_icon_;
  }
  if (handler) handler(event);
}

void FakeTray::host_change(bool present) {
  std::function<void(bool)> handler;
  {
    std::lock_guard lock(mu_);
    handler = on_host_;
  }
  if (handler) handler(present);
}

void FakeTray::fail_menu(bool fail) {
  std::lock_guard lock(mu_);
  fail_menu_ = fail;
}

void FakeTray::fail_icon(bool fail) {
  std::lock_guard lock(mu_);
  fail_icon_ = fail;
}

}  // namespace kelvo::platform::fake
