#pragma once
// The risk notes of a command approval: an ordered table of eleven rows, each a pattern (for
// some rows with a second one: the same risks as bash, which runs the commands, spells them) and
// the sentence that tells the user what the command may do. Advisory only: nothing is refused by
// it.
#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "computer/pattern.h"

namespace kelvo::computer {

inline constexpr std::size_t kRiskRowCount = 11;

class RiskPatterns {
 public:
  virtual ~RiskPatterns() = default;
  // Whether either pattern of the row matches. A search that hit the engine's match limit counts
  // as a match, so an input built to make the search run long still gets the warning.
  virtual PatternMatch match_row(std::size_t row, std::string_view text) const = 0;
  virtual std::string_view message(std::size_t row) const = 0;
};

// The table, compiled on first use (exactly once, whichever threads arrive together) and shared
// read-only afterwards.
const RiskPatterns& risk_patterns();

// The message of the first row (in table order) whose pattern matches somewhere in `command`,
// taken exactly as given; none when no row matches.
std::optional<std::string_view> risk_message(std::string_view command);

}  // namespace kelvo::computer
