#include "platform/linux/keysym_names.h"

#include <array>
#include <cctype>
#include <string_view>
#include <utility>

namespace kelvo::platform::linux_impl {

std::string keysym_name(const Shortcut& shortcut) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 27> kNames = {{
      {"Space", "space"},    {"Enter", "Return"},  {"Tab", "Tab"},       {"Backspace", "BackSpace"},
      {"Delete", "Delete"},  {"Insert", "Insert"}, {"Escape", "Escape"}, {"Up", "Up"},
      {"Down", "Down"},      {"Left", "Left"},     {"Right", "Right"},   {"Home", "Home"},
      {"End", "End"},        {"PageUp", "Prior"},  {"PageDown", "Next"}, {"Plus", "plus"},
      {"-", "minus"},        {"=", "equal"},       {",", "comma"},       {".", "period"},
      {"/", "slash"},        {";", "semicolon"},   {"'", "apostrophe"},  {"[", "bracketleft"},
      {"]", "bracketright"}, {"\\", "backslash"},  {"`", "grave"},
  }};
  for (const auto& [key, name] : kNames)
    if (shortcut.key == key) return std::string(name);
  if (shortcut.key.size() == 1)
    return std::string(
        1, static_cast<char>(std::tolower(static_cast<unsigned char>(shortcut.key[0]))));
  return shortcut.key;  // F1 .. F24
}

}  // namespace kelvo::platform::linux_impl
