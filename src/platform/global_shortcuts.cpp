#include "platform/global_shortcuts.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <utility>
#include <vector>

#include "base/utf8.h"

namespace kelvo::platform {
namespace {

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::optional<std::uint8_t> modifier(const std::string& token) {
  static const std::array<std::pair<std::string_view, std::uint8_t>, 12> kModifiers = {{
      {"COMMANDORCONTROL", Shortcut::Control},
      {"CMDORCTRL", Shortcut::Control},
      {"CONTROL", Shortcut::Control},
      {"CTRL", Shortcut::Control},
      {"SHIFT", Shortcut::Shift},
      {"ALT", Shortcut::Alt},
      {"OPTION", Shortcut::Alt},
      {"ALTGR", Shortcut::Alt},
      {"SUPER", Shortcut::Super},
      {"META", Shortcut::Super},
      {"COMMAND", Shortcut::Super},
      {"CMD", Shortcut::Super},
  }};
  for (const auto& [name, bit] : kModifiers)
    if (token == name) return bit;
  return std::nullopt;
}

// Named keys, with the spellings accepted for each.
const std::vector<std::pair<std::string_view, std::vector<std::string_view>>>& named_keys() {
  static const std::vector<std::pair<std::string_view, std::vector<std::string_view>>> kKeys = {
      {"Space", {"SPACE"}},
      {"Enter", {"ENTER", "RETURN"}},
      {"Tab", {"TAB"}},
      {"Backspace", {"BACKSPACE"}},
      {"Delete", {"DELETE", "DEL"}},
      {"Insert", {"INSERT"}},
      {"Escape", {"ESCAPE", "ESC"}},
      {"Up", {"UP", "ARROWUP"}},
      {"Down", {"DOWN", "ARROWDOWN"}},
      {"Left", {"LEFT", "ARROWLEFT"}},
      {"Right", {"RIGHT", "ARROWRIGHT"}},
      {"Home", {"HOME"}},
      {"End", {"END"}},
      {"PageUp", {"PAGEUP"}},
      {"PageDown", {"PAGEDOWN"}},
      {"Plus", {"PLUS"}},
      {"-", {"-", "MINUS"}},
      {"=", {"=", "EQUAL"}},
      {",", {",", "COMMA"}},
      {".", {".", "PERIOD"}},
      {"/", {"/", "SLASH"}},
      {";", {";", "SEMICOLON"}},
      {"'", {"'", "QUOTE"}},
      {"[", {"[", "BRACKETLEFT"}},
      {"]", {"]", "BRACKETRIGHT"}},
      {"\\", {"\\", "BACKSLASH"}},
      {"`", {"`", "BACKQUOTE"}},
  };
  return kKeys;
}

std::optional<std::string> key_name(const std::string& token) {
  if (token.size() == 1 && std::isalnum(static_cast<unsigned char>(token[0]))) return token;
  if (token.size() >= 2 && token.size() <= 3 && token[0] == 'F' &&
      std::all_of(token.begin() + 1, token.end(),
                  [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
    int n = std::stoi(token.substr(1));
    if (n >= 1 && n <= 24 && token[1] != '0') return token;
  }
  if (token.size() == 4 && token.starts_with("KEY") &&
      std::isalpha(static_cast<unsigned char>(token[3])))
    return token.substr(3);
  if (token.size() == 6 && token.starts_with("DIGIT") &&
      std::isdigit(static_cast<unsigned char>(token[5])))
    return token.substr(5);
  for (const auto& [name, spellings] : named_keys())
    for (std::string_view s : spellings)
      if (token == s) return std::string(name);
  return std::nullopt;
}

}  // namespace

std::expected<Shortcut, std::string> parse_shortcut(std::string_view text) {
  if (base::trim_space(text).empty()) return std::unexpected(std::string("the shortcut is empty"));
  Shortcut shortcut;
  size_t start = 0;
  for (;;) {
    size_t plus = text.find('+', start);
    std::string token = upper(base::trim_space(
        text.substr(start, plus == std::string_view::npos ? text.npos : plus - start)));
    if (token.empty()) return std::unexpected(fmt::format("`{}` has an empty part", text));
    if (!shortcut.key.empty())
      return std::unexpected(fmt::format("`{}` must end with its one key", text));
    if (auto bit = modifier(token)) {
      shortcut.modifiers |= *bit;
    } else if (auto key = key_name(token)) {
      shortcut.key = *key;
    } else {
      return std::unexpected(fmt::format(
          "unknown key `{}`",
          base::trim_space(text.substr(start, plus == text.npos ? text.npos : plus - start))));
    }
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  if (shortcut.key.empty()) return std::unexpected(fmt::format("`{}` has no key", text));
  return shortcut;
}

std::string shortcut_text(const Shortcut& shortcut) {
  std::string out;
  for (auto [bit, name] :
       {std::pair{Shortcut::Control, "Control"}, std::pair{Shortcut::Shift, "Shift"},
        std::pair{Shortcut::Alt, "Alt"}, std::pair{Shortcut::Super, "Super"}})
    if (shortcut.modifiers & bit) out += std::string(name) + "+";
  return out + shortcut.key;
}

}  // namespace kelvo::platform
