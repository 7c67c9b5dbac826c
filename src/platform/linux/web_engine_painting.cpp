#include "platform/linux/web_engine_painting.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace kelvo::platform::linux_impl {

bool has_graphics_card(const char* dri_folder, const char* nvidia_control) {
  if (access(nvidia_control, F_OK) == 0) return true;
  DIR* dir = opendir(dri_folder);
  if (dir == nullptr) return false;
  bool found = false;
  while (const dirent* entry = readdir(dir)) {
    if (std::strncmp(entry->d_name, "renderD", 7) == 0) {
      found = true;
      break;
    }
  }
  closedir(dir);
  return found;
}

void paint_pages_on_cpu_without_graphics_card(const char* dri_folder, const char* nvidia_control) {
  if (!has_graphics_card(dri_folder, nvidia_control))
    setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", /*overwrite=*/0);
}

}  // namespace kelvo::platform::linux_impl
