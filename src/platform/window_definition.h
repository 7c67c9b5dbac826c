#pragma once
// One window of the application configuration.
#include <optional>
#include <string>

namespace kelvo::platform {

struct WindowDefinition {
  std::string label = "main";
  std::string page = "index.html";  // path in the embedded pages, with an optional fragment
  std::string title = "Kelvo";
  double width = 800;
  double height = 600;
  std::optional<double> min_width;
  std::optional<double> min_height;
  std::optional<double> max_width;
  std::optional<double> max_height;
  bool centred = false;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool focused = true;  // focused when created
  bool focusable = true;
  bool transparent = false;
  bool visible = true;
  bool decorations = true;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool shadow = true;
  bool file_drop = true;
  bool create_at_startup = true;
};

}  // namespace kelvo::platform
