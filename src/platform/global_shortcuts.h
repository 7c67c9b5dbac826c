#pragma once
// Global shortcuts: key combinations that reach the program whatever window has the focus.
// Texts use the accelerator syntax: modifiers and one key joined by "+", such as
// "CommandOrControl+Shift+Space".
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace kelvo::platform {

struct Shortcut {
  enum Modifier : std::uint8_t { Control = 1, Shift = 2, Alt = 4, Super = 8 };
  std::uint8_t modifiers = 0;
  std::string key;  // canonical key name: "A".."Z", "0".."9", "F1".."F24", "Space", ...
  bool operator==(const Shortcut&) const = default;
};

// Reads a shortcut text, case-insensitively; the error says what is wrong with it.
std::expected<Shortcut, std::string> parse_shortcut(std::string_view text);
// The canonical text, modifiers first: "Control+Shift+Space".
std::string shortcut_text(const Shortcut& shortcut);

// What a shortcut is for: a stable id and a line the desktop may show the user when it asks to
// set the shortcut up (where the desktop, not the program, owns the keys).
struct ShortcutPurpose {
  std::string id;
  std::string description;
};

enum class ShortcutState { Pressed, Released };
using ShortcutHandler = std::function<void(const Shortcut&, ShortcutState)>;

class GlobalShortcuts {
 public:
  virtual ~GlobalShortcuts() = default;
  // Installed once, before anything is registered; called on the main thread.
  virtual void set_handler(ShortcutHandler handler) = 0;
  // Main thread only. Fails at once when another program holds the combination, or when the
  // session cannot grab keys at all.
  virtual std::expected<void, std::string> register_shortcut(const Shortcut& shortcut,
                                                             const ShortcutPurpose& purpose) = 0;
  virtual std::expected<void, std::string> unregister_all() = 0;
  // Main thread only. What the user should know about the shortcut registered for `id` in this
  // session, in a sentence: how the desktop triggers it where the desktop owns the keys, or why
  // no shortcut works here. Empty when the shortcut is simply the registered keys.
  virtual std::string note(std::string_view id) const = 0;
  // Main thread only. Whether the desktop may be asked again to set up the shortcut of `id`
  // (it declined, failed or ended the session, or another program held its keys); registering
  // the shortcuts again asks it.
  virtual bool may_ask_again(std::string_view id) const {
    (void)id;
    return false;
  }
  // Main thread only. Whether a registered shortcut is refused because another program holds
  // its keys, which that program may let go of; take_released() takes them then.
  virtual bool held_elsewhere() const { return false; }
  // Main thread only. Takes at once, asking the user nothing, the keys of each shortcut another
  // program held, where it has let them go: such a shortcut works from now on, and the note
  // handler is told. Where the desktop owns the keys, nothing.
  virtual void take_released() {}
  // Main thread only. Whether the shortcut registered for `id` works now: its keys are held
  // (or the desktop bound it, maybe to keys of its own, as note() tells).
  virtual bool bound(std::string_view id) const = 0;
  // Called on the main thread whenever what note(), bound() or may_ask_again() tells has changed
  // by itself (the desktop answered, ended the session or went away; the keyboard map changed).
  // Never called where notes don't change.
  virtual void set_note_handler(std::function<void()> handler) { (void)handler; }
};

}  // namespace kelvo::platform
