#pragma once
// The tray: a menu with ids and an icon with a picture and a tooltip.
#include <string_view>

namespace kelvo::platform {

// One item of the tray menu; changing it never fails the caller.
class TrayMenuItem {
 public:
  virtual ~TrayMenuItem() = default;
  virtual void set_text(std::string_view text) = 0;
  virtual void set_checked(bool checked) = 0;  // check items only
};

}  // namespace kelvo::platform
