#pragma once
// Whether the desktop session is Wayland, whose programs cannot grab keys or place their own
// windows (even through XWayland, keys reach an X client only while one of its windows has the
// focus).
namespace kelvo::platform::linux_impl {

bool wayland_session();
// Whether the windows go to an X server (on a Wayland session, XWayland); GDK is open.
bool windows_through_x11();

}  // namespace kelvo::platform::linux_impl
