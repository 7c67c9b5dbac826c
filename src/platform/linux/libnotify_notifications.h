#pragma once
// Desktop notifications through libnotify (the desktop's org.freedesktop.Notifications).
#include <mutex>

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
  bool body_markup_ = false;
};

}  // namespace kelvo::platform::linux_impl
