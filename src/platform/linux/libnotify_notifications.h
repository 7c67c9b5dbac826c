#pragma once
// Desktop notifications through libnotify (the desktop's org.freedesktop.Notifications).
#include <mutex>
#include <optional>
#include <string>

#include "platform/notifications.h"

namespace kelvo::platform::linux_impl {

class LibnotifyNotifications final : public Notifications {
 public:
  explicit LibnotifyNotifications(std::string app_name);
  ~LibnotifyNotifications() override;
  std::expected<void, std::string> show(std::string_view title, std::string_view body) override;

 private:
  std::string app_name_;
  std::mutex mu_;  // libnotify's set-up and its capability query
  bool ready_ = false;
  std::optional<bool> body_markup_;  // whether the service reads the body as markup
};

}  // namespace kelvo::platform::linux_impl
