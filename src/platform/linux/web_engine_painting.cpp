#include "platform/linux/web_engine_painting.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace kelvo::platform::linux_impl {

int open_device(const char* path) { return open(path, O_RDWR | O_CLOEXEC | O_NOCTTY); }

namespace {

// Whether `path` opens for drawing; the device is closed again at once.
bool opens(const DeviceOpener& open_for_drawing, const std::string& path) {
  const int fd = open_for_drawing(path.c_str());
  if (fd < 0) return false;
  close(fd);
  return true;
}

}  // namespace

bool has_graphics_card(const char* dri_folder, const char* nvidia_control,
                       const DeviceOpener& open_for_drawing) {
  if (opens(open_for_drawing, nvidia_control)) return true;
  DIR* dir = opendir(dri_folder);
  if (dir == nullptr) return false;
  bool found = false;
  while (const dirent* entry = readdir(dir)) {
    if (std::strncmp(entry->d_name, "renderD", 7) == 0 &&
        opens(open_for_drawing, std::string(dri_folder) + "/" + entry->d_name)) {
      found = true;
      break;
    }
  }
  closedir(dir);
  return found;
}

bool machine_has_graphics_card() {
  static const bool found = has_graphics_card("/dev/dri", "/dev/nvidiactl");
  return found;
}

void paint_pages_on_cpu_without_graphics_card(bool graphics_card) {
  if (!graphics_card) setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", /*overwrite=*/0);
}

void few_software_gl_threads_without_graphics_card(bool graphics_card) {
  if (!graphics_card) setenv(kSoftwareGlThreadsVariable, kSoftwareGlThreads, /*overwrite=*/0);
}

void composite_changes_only_without_graphics_card(WebKitSettings* settings, bool graphics_card) {
  if (graphics_card) return;
  WebKitFeatureList* features = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features, i);
    if (std::strcmp(webkit_feature_get_identifier(feature), kDamageCompositingFeature) == 0)
      webkit_settings_set_feature_enabled(settings, feature, TRUE);
  }
  webkit_feature_list_unref(features);
}

void tell_pages_webgl_is_software_without_graphics_card(WebKitUserContentManager* content,
                                                        bool graphics_card) {
  if (graphics_card) return;
  WebKitUserScript* script =
      webkit_user_script_new(kSoftwareWebglScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

}  // namespace kelvo::platform::linux_impl
