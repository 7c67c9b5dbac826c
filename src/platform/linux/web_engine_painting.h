#pragma once
// Where the web engine paints pages. It paints them with OpenGL by default; without a graphics
// card that OpenGL is Mesa's software renderer, and painting through it costs more memory and
// CPU than painting on the CPU directly (measured: some 100 MiB more after a chat of twenty
// replies). WebGL is not affected. The compositor, which also runs on that software OpenGL,
// draws the whole window again for every frame of a moving part (the 3D character) unless it
// is told to draw only the regions that changed.

#include <functional>

typedef struct _WebKitSettings WebKitSettings;
typedef struct _WebKitUserContentManager WebKitUserContentManager;

namespace kelvo::platform::linux_impl {

// Opens a device for drawing, as a renderer does (read and write); a descriptor, or -1 with
// errno set.
using DeviceOpener = std::function<int(const char* path)>;
int open_device(const char* path);

// True when this process can draw with a graphics card: a DRM render node in `dri_folder`, or
// NVIDIA's control device `nvidia_control`, that `open_for_drawing` opens. A device that shows
// but does not open (no rights on it: a remote session, a user outside the device's group) is
// no card: the web engine would draw with software OpenGL there.
bool has_graphics_card(const char* dri_folder, const char* nvidia_control,
                       const DeviceOpener& open_for_drawing = open_device);

// `has_graphics_card` of this machine (/dev/dri, /dev/nvidiactl), looked at once per process.
bool machine_has_graphics_card();

// Without a graphics card, asks the web processes (which inherit this environment) to paint
// on the CPU; a choice already in the environment stands. Call it before the first web view.
void paint_pages_on_cpu_without_graphics_card(bool graphics_card = machine_has_graphics_card());

// Without a graphics card, has WebGL in the web processes (Mesa's software rasteriser, which
// otherwise starts a thread for every core) draw with `kSoftwareGlThreads` threads: the few
// pixels of a character's canvas cost more in waking and joining threads than they gain from
// them. A choice already in the environment stands. Call it before the first web view.
void few_software_gl_threads_without_graphics_card(
    bool graphics_card = machine_has_graphics_card());

// The rasteriser's threads, and the variable that sets them.
inline constexpr const char* kSoftwareGlThreads = "2";
inline constexpr const char* kSoftwareGlThreadsVariable = "LP_NUM_THREADS";

// Without a graphics card, has the web views of `settings` composite only the regions of the
// window that changed since the last frame (the web engine's damage tracking), not the whole
// window. A web engine without that setting is left as it is.
void composite_changes_only_without_graphics_card(WebKitSettings* settings,
                                                  bool graphics_card = machine_has_graphics_card());

// Without a graphics card, tells the pages of `content`, before their own scripts run, that
// WebGL draws in software here (`window.__kelvoSoftwareGL`), so that they make no canvas they
// don't show: the web engine does not name its renderer to pages.
void tell_pages_webgl_is_software_without_graphics_card(
    WebKitUserContentManager* content, bool graphics_card = machine_has_graphics_card());

// The script that tells it.
inline constexpr const char* kSoftwareWebglScript = "window.__kelvoSoftwareGL = true;";

// The name of the web engine's setting that composites only the changed regions.
inline constexpr const char* kDamageCompositingFeature = "UseDamagingInformationForCompositing";

}  // namespace kelvo::platform::linux_impl
