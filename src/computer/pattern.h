#pragma once
// One compiled regular expression of the computer tasks (risk notes, music links): PCRE2 with
// its JIT, UTF and UCP, "$" only at the very end, "." stopping at a line feed, and a match limit
// that bounds the work of one search.
#include <memory>
#include <string>
#include <string_view>

namespace kelvo::computer {

enum class PatternMatch { None, Match, LimitReached };

class Pattern {
 public:
  // A pattern of the program's own tables; one that does not compile throws std::logic_error
  // with `what` and the engine's error (a defect of the program, never of its input).
  Pattern(std::string_view pattern, std::string_view what);
  ~Pattern();
  Pattern(Pattern&&) noexcept;
  Pattern& operator=(Pattern&&) noexcept;

  // An unanchored search of `text` (invalid UTF-8 allowed). Threads may search at once.
  PatternMatch search(std::string_view text) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kelvo::computer
