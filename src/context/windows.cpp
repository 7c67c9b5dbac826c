#include "context/windows.h"

namespace kelvo::context {

std::vector<platform::WindowDefinition> window_definitions() {
  platform::WindowDefinition main;
  main.label = "main";
  main.page = "index.html";
  main.title = "Kelvo";
  main.width = 440;
  main.height = 700;
  main.min_width = 360;
  main.min_height = 480;
  main.centred = true;
  main.create_at_startup = false;

  platform::WindowDefinition overlay;
  overlay.label = "overlay";
  overlay.page = "index.html#overlay";
  overlay.title = "Kelvo";
  overlay.width = 150;
  overlay.height = 150;
  overlay.resizable = false;
  // A button floating over what the user does: the keyboard stays where the user types.
  overlay.focused = false;
  overlay.focusable = false;
  overlay.transparent = true;
  overlay.visible = false;
  overlay.decorations = false;
  overlay.always_on_top = true;
  overlay.skip_taskbar = true;
  overlay.shadow = false;
  overlay.create_at_startup = false;

  platform::WindowDefinition splash;
  splash.label = "splash";
  splash.page = "index.html#splash";
  splash.title = "Hello from Kelvo";
  splash.width = 360;
  splash.height = 410;
  splash.centred = true;
  splash.resizable = false;
  splash.focused = false;
  splash.visible = false;
  splash.decorations = false;
  splash.always_on_top = true;
  splash.skip_taskbar = true;
  splash.create_at_startup = false;

  return {main, overlay, splash};
}

}  // namespace kelvo::context
