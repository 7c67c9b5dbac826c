#pragma once
// The text of a bash word as bash makes it: escapes and quotes removed, $'...' decoded, and the
// brace expansion of its unquoted part; the line continuations bash joins before it reads words.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo::computer {

// A word's characters after quote removal, each marked whether it stood unquoted (only there do
// braces expand and "*", "?" and "[" match file names).
class WordText {
 public:
  // Unquoted text as written: a backslash quotes the character after it, and a backslash before
  // a line feed joins the lines.
  void append_unquoted(std::string_view written);
  // The inside of "...": a backslash quotes only "$", "`", the quote, itself and a line feed.
  void append_double_quoted(std::string_view inside);
  // Quoted characters that stand for themselves ('...', a decoded $'...').
  void append_quoted(std::string_view text);
  // Characters that stood unquoted, taken as they are (the value of an unquoted expansion).
  void append_plain(std::string_view text);
  void append(const WordText& other);

  const std::string& chars() const { return chars_; }
  // Whether an unquoted "*", "?" or "[" could make the word a list of file names.
  bool has_glob() const;
  // The words of its brace expansion ("{r,}m" gives "rm" and "m"), at most `limit` of them; the
  // word itself when it has none.
  std::vector<std::string> expand_braces(std::size_t limit) const;

 private:
  std::string chars_;
  std::vector<bool> unquoted_;
};

// The inside of $'...' with its escapes decoded.
std::string decode_ansi_c(std::string_view inside);

// `text` without the backslash-line feed pairs that bash removes before it reads words (not
// inside single quotes or comments).
std::string join_continued_lines(std::string_view text);

}  // namespace kelvo::computer
