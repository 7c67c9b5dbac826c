#pragma once
// The application's static configuration, built once at start-up.
#include <optional>
#include <string>
#include <vector>

#include "context/window_definition.h"
#include "platform/shell_host.h"

namespace kelvo::context {

struct AppContext {
  std::string product_name = "Kelvo";
  std::string version = "0.2.41";
  std::string identifier = "com.halvern.kelvo";
  std::vector<WindowDefinition> windows;  // main, overlay, splash
  std::optional<platform::Image> default_window_icon;
};

AppContext build_app_context();

}  // namespace kelvo::context
