#include "platform/linux/x11_shortcuts.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <glib-unix.h>
#include <glib.h>

#include <algorithm>
#include <functional>
#include <string>

#include <fmt/format.h>

#include "base/log.h"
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
  // A registered shortcut: grabbed on the key that has its symbol in the keyboard map now, or
  // refused (`refused` says why; no key grabbed). Both are tried again when the map changes;
  // one refused because another program holds its keys (`elsewhere`), also when asked.
  struct Grab {
    Shortcut shortcut;
    std::string id;
    KeyCode code = 0;
    unsigned modifiers = 0;
    unsigned numlock = 0;  // the NumLock modifier the key was grabbed with
    std::string refused;
    bool elsewhere = false;
    bool down = false;
  };

  Display* display = nullptr;
  guint watch = 0;
  unsigned numlock = Mod2Mask;
  ShortcutHandler handler;
  std::function<void()> note_handler;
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

  // Grabs (or ungrabs) every variant of CapsLock and NumLock (`lock`); the first X error of the
  // batch, if any. Events the server sent meanwhile wait in the queue: the caller dispatches.
  int grab(KeyCode code, unsigned modifiers, unsigned lock, bool on) {
    XSync(display, False);
    g_grab_error = 0;
    auto previous = XSetErrorHandler(record_grab_error);
    const Window root = DefaultRootWindow(display);
    for (unsigned mods :
         {modifiers, modifiers | LockMask, modifiers | lock, modifiers | LockMask | lock}) {
      if (on)
        XGrabKey(display, code, mods, root, False, GrabModeAsync, GrabModeAsync);
      else
        XUngrabKey(display, code, mods, root);
    }
    XSync(display, False);
    XSetErrorHandler(previous);
    return g_grab_error;
  }

  // The key that has the shortcut's symbol in the keyboard map now; 0 when none has.
  KeyCode key_of(const Shortcut& shortcut) const {
    const std::string name = keysym_name(shortcut);
    const KeySym sym = XStringToKeysym(name.c_str());
    return sym == NoSymbol ? 0 : XKeysymToKeycode(display, sym);
  }

  // Grabs the shortcut on `code`; on failure `g.refused` says why and no key is held.
  void take(Grab& g, KeyCode code) {
    if (g.code) grab(g.code, g.modifiers, g.numlock, false);
    g.code = 0;
    g.down = false;
    g.refused.clear();
    g.elsewhere = false;
    if (!code) {
      g.refused = fmt::format("this keyboard has no key {}", g.shortcut.key);
      return;
    }
    const int error = grab(code, g.modifiers, numlock, true);
    if (!error) {
      g.code = code;
      g.numlock = numlock;
      return;
    }
    grab(code, g.modifiers, numlock, false);  // let go of the variants that were granted
    if (error == BadAccess) {
      g.elsewhere = true;
      g.refused = fmt::format("{} is grabbed by another program", shortcut_text(g.shortcut));
      return;
    }
    char text[128] = {};
    XGetErrorText(display, error, text, sizeof text);
    g.refused = fmt::format("couldn't grab {}: {}", shortcut_text(g.shortcut), text);
  }

  // The keyboard map changed (another layout, a keyboard plugged in, NumLock on another key):
  // each shortcut moves to the key that has its symbol now, and a refused one is tried again.
  void remap() {
    numlock = numlock_mask();
    bool changed = false;
    for (Grab& g : grabs) {
      const KeyCode code = key_of(g.shortcut);
      if (g.refused.empty() && code == g.code && numlock == g.numlock) continue;
      const KeyCode was_code = g.code;
      const std::string was_refused = g.refused;
      take(g, code);
      if (g.code && g.code != was_code)
        log::info(log::kApp, "the keyboard map changed: {} is grabbed on key {} now",
                  shortcut_text(g.shortcut), g.code);
      changed = changed || g.refused != was_refused;
    }
    if (changed && note_handler) note_handler();
  }

  // Takes again the keys another program held, where it has let them go.
  void take_released() {
    bool taken = false;
    for (Grab& g : grabs) {
      if (!g.elsewhere) continue;
      take(g, key_of(g.shortcut));
      if (g.code) {
        log::info(log::kApp, "{} is free again and grabbed now", shortcut_text(g.shortcut));
        taken = true;
      }
    }
    dispatch();
    if (taken && note_handler) note_handler();
  }

  static gboolean readable(gint, GIOCondition, gpointer self) {
    static_cast<Impl*>(self)->dispatch();
    return G_SOURCE_CONTINUE;
  }

  void dispatch() {
    for (;;) {
      if (!read_events()) return;
      remap();  // which may queue more events
    }
  }

  // Handles the events the server sent; whether the keyboard map changed among them.
  bool read_events() {
    bool remapped = false;
    while (XPending(display)) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == MappingNotify) {
        XRefreshKeyboardMapping(&event.xmapping);
        remapped = remapped || event.xmapping.request != MappingPointer;
        continue;
      }
      if (event.type != KeyPress && event.type != KeyRelease) continue;
      const unsigned mods = event.xkey.state & kModifierMask;
      const bool press = event.type == KeyPress;
      for (Grab& g : grabs) {
        // A press must match the modifiers; the key's release ends its press whatever
        // modifiers were let go first.
        if (!g.code || g.code != event.xkey.keycode || (press ? g.modifiers != mods : !g.down))
          continue;
        if (press == g.down) break;  // a held key repeats its press: once is enough
        g.down = press;
        const Shortcut shortcut = g.shortcut;
        if (handler) handler(shortcut, press ? ShortcutState::Pressed : ShortcutState::Released);
        break;
      }
    }
    // Grabbed again once every change of the batch is read: a new layout comes as several.
    return remapped;
  }

  const Grab* find(std::string_view id) const {
    auto it = std::ranges::find(grabs, id, &Grab::id);
    return it == grabs.end() ? nullptr : &*it;
  }
};

X11Shortcuts::X11Shortcuts() : impl_(std::make_unique<Impl>()) {}
X11Shortcuts::~X11Shortcuts() = default;

void X11Shortcuts::set_handler(ShortcutHandler handler) { impl_->handler = std::move(handler); }

void X11Shortcuts::set_note_handler(std::function<void()> handler) {
  impl_->note_handler = std::move(handler);
}

std::expected<void, std::string> X11Shortcuts::register_shortcut(const Shortcut& shortcut,
                                                                 const ShortcutPurpose& purpose) {
  Impl& s = *impl_;
  if (auto opened = s.open(); !opened) return opened;
  if (std::ranges::any_of(s.grabs, [&](const Impl::Grab& g) { return g.shortcut == shortcut; }))
    return std::unexpected(fmt::format("{} is registered already", shortcut_text(shortcut)));
  Impl::Grab& g = s.grabs.emplace_back();
  g.shortcut = shortcut;
  g.id = purpose.id;
  g.modifiers = x_modifiers(shortcut);
  s.take(g, s.key_of(shortcut));
  std::string refused = g.refused;
  s.dispatch();
  if (!refused.empty()) return std::unexpected(std::move(refused));
  return {};
}

std::string X11Shortcuts::note(std::string_view id) const {
  const Impl::Grab* g = impl_->find(id);
  if (!g || g->refused.empty()) return {};
  return fmt::format("This shortcut doesn't work: {}.", g->refused);
}

bool X11Shortcuts::may_ask_again(std::string_view id) const {
  const Impl::Grab* g = impl_->find(id);
  return g && g->elsewhere;
}

bool X11Shortcuts::held_elsewhere() const {
  return std::ranges::any_of(impl_->grabs, &Impl::Grab::elsewhere);
}

void X11Shortcuts::take_released() {
  if (impl_->display) impl_->take_released();
}

bool X11Shortcuts::bound(std::string_view id) const {
  const Impl::Grab* g = impl_->find(id);
  return g && g->code;
}

std::expected<void, std::string> X11Shortcuts::unregister_all() {
  if (!impl_->display) return {};
  for (const Impl::Grab& g : impl_->grabs)
    if (g.code) impl_->grab(g.code, g.modifiers, g.numlock, false);
  impl_->grabs.clear();
  impl_->dispatch();
  return {};
}

}  // namespace kelvo::platform::linux_impl
