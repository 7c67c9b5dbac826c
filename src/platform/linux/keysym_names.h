#pragma once
// The X keysym name (also the GDK key name) of a shortcut's key: "m", "space", "F12", ...
#include <string>

#include "platform/global_shortcuts.h"

namespace kelvo::platform::linux_impl {

std::string keysym_name(const Shortcut& shortcut);

}  // namespace kelvo::platform::linux_impl
