#include "base/utf8.h"

#include <cstdint>

namespace kelvo::base {
namespace {

// Length of the well-formed sequence at the start of `s`, or 0 with `bad` set to the length of
// its maximal ill-formed part (at least 1).
std::size_t sequence(std::string_view s, std::size_t& bad, char32_t& cp) {
  const auto b = [&](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
  const std::uint8_t lead = b(0);
  if (lead < 0x80) {
    cp = lead;
    return 1;
  }
  std::size_t need = 0;
  std::uint8_t lo = 0x80, hi = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
  } else {
    bad = 1;
    return 0;
  }
  cp = lead & (0x3F >> need);
  for (std::size_t i = 1; i <= need; ++i) {
    const bool in_range =
        i < s.size() && b(i) >= (i == 1 ? lo : 0x80) && b(i) <= (i == 1 ? hi : 0xBF);
    if (!in_range) {
      bad = i;
      return 0;
    }
    cp = (cp << 6) | (b(i) & 0x3F);
  }
  return need + 1;
}

bool is_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  while (!bytes.empty()) {
    std::size_t bad = 0;
    char32_t cp = 0;
    const std::size_t n = sequence(bytes, bad, cp);
    if (n == 0) return false;
    bytes.remove_prefix(n);
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    std::size_t bad = 0;
    char32_t cp = 0;
    const std::size_t n = sequence(bytes, bad, cp);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      bytes.remove_prefix(bad);
    } else {
      out.append(bytes.substr(0, n));
      bytes.remove_prefix(n);
    }
  }
  return out;
}

std::string_view trim_start_space(std::string_view text) {
  while (!text.empty()) {
    std::size_t bad = 0;
    char32_t cp = 0;
    const std::size_t n = sequence(text, bad, cp);
    if (n == 0 || !is_space(cp)) break;
    text.remove_prefix(n);
  }
  return text;
}

std::string_view trim_space(std::string_view text) {
  text = trim_start_space(text);
  while (!text.empty()) {
    // Step back to the start of the last character.
    std::size_t start = text.size() - 1;
    while (start > 0 && (static_cast<std::uint8_t>(text[start]) & 0xC0) == 0x80) --start;
    std::size_t bad = 0;
    char32_t cp = 0;
    const std::string_view last = text.substr(start);
    if (sequence(last, bad, cp) != last.size() || !is_space(cp)) break;
    text.remove_suffix(last.size());
  }
  return text;
}

}  // namespace kelvo::base
