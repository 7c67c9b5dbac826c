#include "computer/shell_words.h"

#include "base/hex.h"

#include <cstdint>

namespace kelvo::computer {
namespace {

void append_utf8(std::string& out, std::uint32_t code) {
  if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return;
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// Where the unquoted "}" that closes the "{" at `open` stands, when an unquoted "," stands
// between them at their own level; npos otherwise.
std::size_t closing_brace(const std::string& chars, const std::vector<bool>& unquoted,
                          std::size_t open) {
  int depth = 0;
  bool comma = false;
  for (std::size_t i = open; i < chars.size(); ++i) {
    if (!unquoted[i]) continue;
    if (chars[i] == '{') {
      ++depth;
    } else if (chars[i] == '}') {
      if (--depth == 0) return comma ? i : std::string::npos;
    } else if (chars[i] == ',' && depth == 1) {
      comma = true;
    }
  }
  return std::string::npos;
}

void expand(const std::string& chars, const std::vector<bool>& unquoted, std::size_t limit,
            std::vector<std::string>& out) {
  for (std::size_t open = 0; open < chars.size(); ++open) {
    if (!unquoted[open] || chars[open] != '{') continue;
    const std::size_t close = closing_brace(chars, unquoted, open);
    if (close == std::string::npos) continue;
    // Each alternative at the braces' own level, with what stands before and after them.
    std::size_t begin = open + 1;
    int depth = 0;
    for (std::size_t i = open + 1; i <= close && out.size() < limit; ++i) {
      if (unquoted[i] && chars[i] == '{') ++depth;
      if (unquoted[i] && chars[i] == '}' && i != close) --depth;
      if (i != close && !(unquoted[i] && chars[i] == ',' && depth == 0)) continue;
      std::string word =
          chars.substr(0, open) + chars.substr(begin, i - begin) + chars.substr(close + 1);
      std::vector<bool> marks(unquoted.begin(), unquoted.begin() + static_cast<long>(open));
      marks.insert(marks.end(), unquoted.begin() + static_cast<long>(begin),
                   unquoted.begin() + static_cast<long>(i));
      marks.insert(marks.end(), unquoted.begin() + static_cast<long>(close + 1), unquoted.end());
      expand(word, marks, limit, out);
      begin = i + 1;
    }
    return;
  }
  if (out.size() < limit) out.push_back(chars);
}

}  // namespace

void WordText::append_unquoted(std::string_view written) {
  for (std::size_t i = 0; i < written.size(); ++i) {
    if (written[i] == '\\' && i + 1 < written.size()) {
      ++i;
      if (written[i] != '\n') {
        chars_ += written[i];
        unquoted_.push_back(false);
      }
      continue;
    }
    chars_ += written[i];
    unquoted_.push_back(true);
  }
}

void WordText::append_double_quoted(std::string_view inside) {
  for (std::size_t i = 0; i < inside.size(); ++i) {
    if (inside[i] == '\\' && i + 1 < inside.size() &&
        std::string_view("$`\"\\\n").find(inside[i + 1]) != std::string_view::npos) {
      ++i;
      if (inside[i] == '\n') continue;
    }
    chars_ += inside[i];
    unquoted_.push_back(false);
  }
}

void WordText::append_quoted(std::string_view text) {
  chars_ += text;
  unquoted_.insert(unquoted_.end(), text.size(), false);
}

void WordText::append_plain(std::string_view text) {
  chars_ += text;
  unquoted_.insert(unquoted_.end(), text.size(), true);
}

void WordText::append(const WordText& other) {
  chars_ += other.chars_;
  unquoted_.insert(unquoted_.end(), other.unquoted_.begin(), other.unquoted_.end());
}

bool WordText::has_glob() const {
  for (std::size_t i = 0; i < chars_.size(); ++i) {
    if (!unquoted_[i]) continue;
    if (chars_[i] == '*' || chars_[i] == '?') return true;
    if (chars_[i] == '[' && chars_.find(']', i + 1) != std::string::npos) return true;
  }
  return false;
}

std::vector<std::string> WordText::expand_braces(std::size_t limit) const {
  std::vector<std::string> words;
  expand(chars_, unquoted_, limit, words);
  return words;
}

std::string decode_ansi_c(std::string_view inside) {
  std::string out;
  for (std::size_t i = 0; i < inside.size(); ++i) {
    if (inside[i] != '\\' || i + 1 == inside.size()) {
      out += inside[i];
      continue;
    }
    const char c = inside[++i];
    // Up to `digits` digits of the base after the escape letter, as one number.
    const auto number = [&](int base, int digits) {
      std::uint32_t value = 0;
      int taken = 0;
      while (taken < digits && i + 1 < inside.size()) {
        const int d =
            base == 8 ? (inside[i + 1] >= '0' && inside[i + 1] <= '7' ? inside[i + 1] - '0' : -1)
                      : base::hex_digit_value(inside[i + 1]);
        if (d < 0) break;
        value = value * static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(d);
        ++i;
        ++taken;
      }
      return taken == 0 ? std::uint32_t{0xFFFFFFFF} : value;
    };
    switch (c) {
      case 'a':
        out += '\a';
        break;
      case 'b':
        out += '\b';
        break;
      case 'e':
      case 'E':
        out += '\x1b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'v':
        out += '\v';
        break;
      case '\\':
      case '\'':
      case '"':
      case '?':
        out += c;
        break;
      case 'c':
        if (i + 1 < inside.size()) out += static_cast<char>(inside[++i] & 0x1F);
        break;
      case 'x':
      case 'u':
      case 'U': {
        const std::uint32_t value = number(16, c == 'x' ? 2 : c == 'u' ? 4 : 8);
        if (value == 0xFFFFFFFF) {
          out += '\\';
          out += c;
        } else if (c == 'x') {
          out += static_cast<char>(value);
        } else {
          append_utf8(out, value);
        }
        break;
      }
      default:
        if (c >= '0' && c <= '7') {
          --i;
          out += static_cast<char>(number(8, 3));
        } else {
          out += '\\';
          out += c;
        }
    }
  }
  return out;
}

std::string join_continued_lines(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  enum { code, single, ansi, double_quoted, comment } state = code;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const char next = i + 1 < text.size() ? text[i + 1] : '\0';
    switch (state) {
      case single:
        if (c == '\'') state = code;
        break;
      case ansi:
        if (c == '\\' && next != '\0') {
          out += c;
          out += next;
          ++i;
          continue;
        }
        if (c == '\'') state = code;
        break;
      case comment:
        if (c == '\n') state = code;
        break;
      case code:
      case double_quoted:
        if (c == '\\' && next == '\n') {
          ++i;
          continue;
        }
        if (c == '\\' && next != '\0') {
          out += c;
          out += next;
          ++i;
          continue;
        }
        if (c == '"') {
          state = state == code ? double_quoted : code;
        } else if (state == code && c == '\'') {
          state = i > 0 && text[i - 1] == '$' ? ansi : single;
        } else if (state == code && c == '#' &&
                   (i == 0 ||
                    std::string_view(" \t\n;&|(").find(text[i - 1]) != std::string_view::npos)) {
          state = comment;
        }
        break;
    }
    out += c;
  }
  return out;
}

}  // namespace kelvo::computer
