#include "platform/linux/x11_shortcuts.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <glib-unix.h>
#include <glib.h>

#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "platform/linux/keysym_names.h"
#include "platform/linux/wayland_session.h"

namespace kelvo::platform::linux_impl {
namespace {

constexpr unsigned kModifierMask = ControlMask | ShiftMask | Mod1Mask | Mod4Mask;

// The X error handler is process-wide; grabs install this one only around their XSync.
int g_grab_error = 0;
int record_grab_error(Display*, XErrorEvent* event) {
  g_grab_error = event->error_code;
  return 0;
}

unsigned x_modifiers(const Shortcut& s) {
  unsigned mods = 0;
  if (s.modifiers & Shortcut::Control) mods |= ControlMask;
  if (s.modifiers & Shortcut::Shift) mods |= ShiftMask;
  if (s.modifiers & Shortcut::Alt) mods |= Mod1Mask;
  if (s.modifiers & Shortcut::Super) mods |= Mod4Mask;
  return mods;
}

}  // namespace

struct X11Shortcuts::Impl {
  struct Grab {
    Shortcut shortcut;
    KeyCode code;
    unsigned modifiers;
    bool down = false;
  };

  Display* display = nullptr;
  guint watch = 0;
  unsigned numlock = Mod2Mask;
  ShortcutHandler handler;
  std::vector<Grab> grabs;

  ~Impl() {
    if (watch) g_source_remove(watch);
    if (display) XCloseDisplay(display);
  }

  std::expected<void, std::string> open() {
    if (display) return {};
    if (wayland_session())
      return std::unexpected(std::string(
          "this Wayland session doesn't let programs grab keys; set the shortcut in the "
          "desktop's keyboard settings instead"));
    display = XOpenDisplay(nullptr);
    if (!display) return std::unexpected(std::string("no X display to grab keys on"));
    Bool supported = False;
    XkbSetDetectableAutoRepeat(display, True, &supported);
    numlock = numlock_mask();
    watch = g_unix_fd_add(ConnectionNumber(display), G_IO_IN, &Impl::readable, this);
    return {};
  }

  unsigned numlock_mask() const {
    unsigned mask = 0;
    XModifierKeymap* map = XGetModifierMapping(display);
    if (!map) return Mod2Mask;
    const KeyCode numlock_code = XKeysymToKeycode(display, XK_Num_Lock);
    for (int mod = 0; mod < 8; ++mod)
      for (int k = 0; k < map->max_keypermod; ++k)
        if (numlock_code && map->modifiermap[mod * map->max_keypermod + k] == numlock_code)
          mask = 1u << mod;
    XFreeModifiermap(map);
    return mask ? mask : Mod2Mask;
  }

  std::vector<unsigned> variants(unsigned modifiers) const {
    return {modifiers, modifiers | LockMask, modifiers | numlock, modifiers | LockMask | numlock};
  }

  // Grabs (or ungrabs) every lock variant; the first X error of the batch, if any.
  int grab(KeyCode code, unsigned modifiers, bool on) {
    XSync(display, False);
    g_grab_error = 0;
    auto previous = XSetErrorHandler(record_grab_error);
    const Window root = DefaultRootWindow(display);
    for (unsigned mods : variants(modifiers)) {
      if (on)
        XGrabKey(display, code, mods, root, False, GrabModeAsync, GrabModeAsync);
      else
        XUngrabKey(display, code, mods, root);
    }
    XSync(display, False);
    XSetErrorHandler(previous);
    dispatch();
    return g_grab_error;
  }

  static gboolean readable(gint, GIOCondition, gpointer self) {
    static_cast<Impl*>(self)->dispatch();
    return G_SOURCE_CONTINUE;
  }

  void dispatch() {
    while (XPending(display)) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type != KeyPress && event.type != KeyRelease) continue;
      const unsigned mods = event.xkey.state & kModifierMask;
      const bool press = event.type == KeyPress;
      for (Grab& g : grabs) {
        // A press must match the modifiers; the key's release ends its press whatever
        // modifiers were let go first.
        if (g.code != event.xkey.keycode || (press ? g.modifiers != mods : !g.down)) continue;
        if (press == g.down) break;  // a held key repeats its press: once is enough
        g.down = press;
        const Shortcut shortcut = g.shortcut;
        if (handler) handler(shortcut, press ? ShortcutState::Pressed : ShortcutState::Released);
        break;
      }
    }
  }
};

X11Shortcuts::X11Shortcuts() : impl_(std::make_unique<Impl>()) {}
X11Shortcuts::~X11Shortcuts() = default;

void X11Shortcuts::set_handler(ShortcutHandler handler) { impl_->handler = std::move(handler); }

std::expected<void, std::string> X11Shortcuts::register_shortcut(const Shortcut& shortcut,
                                                                 const ShortcutPurpose&) {
  if (auto opened = impl_->open(); !opened) return opened;
  if (std::ranges::any_of(impl_->grabs,
                          [&](const Impl::Grab& g) { return g.shortcut == shortcut; }))
    return std::unexpected(fmt::format("{} is registered already", shortcut_text(shortcut)));
  const std::string name = keysym_name(shortcut);
  const KeySym sym = XStringToKeysym(name.c_str());
  const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(impl_->display, sym);
  if (!code) return std::unexpected(fmt::format("this keyboard has no key {}", shortcut.key));
  const unsigned mods = x_modifiers(shortcut);
  if (int error = impl_->grab(code, mods, true); error) {
    impl_->grab(code, mods, false);  // let go of the variants that were granted
    if (error == BadAccess)
      return std::unexpected(
          fmt::format("{} is grabbed by another program", shortcut_text(shortcut)));
    char text[128] = {};
    XGetErrorText(impl_->display, error, text, sizeof text);
    return std::unexpected(fmt::format("couldn't grab {}: {}", shortcut_text(shortcut), text));
  }
  impl_->grabs.push_back({shortcut, code, mods});
  return {};
}

std::string X11Shortcuts::note(std::string_view) const { return {}; }

std::expected<void, std::string> X11Shortcuts::unregister_all() {
  if (!impl_->display) return {};
  for (const Impl::Grab& g : impl_->grabs) impl_->grab(g.code, g.modifiers, false);
  impl_->grabs.clear();
  return {};
}

}  // namespace kelvo::platform::linux_impl
