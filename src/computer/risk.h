#pragma once
// The risk notes of a command approval: an ordered table of eleven rows, each a pattern (for
// some rows with a second one: the same risks as bash, which runs the commands, spells them,
// looked for in the command's code, not in its quoted data) and the sentence that tells the user
// what the command may do. Advisory only: nothing is refused by it.
#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "computer/pattern.h"

namespace kelvo::computer {

inline constexpr std::size_t kRiskRowCount = 11;

// How a row met a text, and the sentence for it: the row's own, or for some bash forms a
// wording of it that fits this desktop. A search that hit the engine's match limit counts as a
// match, so an input built to make the search run long still gets the warning.
struct RowMatch {
  PatternMatch match = PatternMatch::None;
  std::string_view message;
};

class RiskPatterns {
 public:
  virtual ~RiskPatterns() = default;
  // Whether either pattern of the row matches.
  virtual RowMatch match_row(std::size_t row, std::string_view text) const = 0;
  // The row's own sentence.
  virtual std::string_view message(std::size_t row) const = 0;
};

// The table, compiled on first use (exactly once, whichever threads arrive together) and shared
// read-only afterwards.
const RiskPatterns& risk_patterns();

// The message of the first row (in table order) whose pattern matches somewhere in `command`,
// taken exactly as given; none when no row matches.
std::optional<std::string_view> risk_message(std::string_view command);

}  // namespace kelvo::computer
