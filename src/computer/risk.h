#pragma once
// The risk notes of a command approval: an ordered table of eleven rows, each a pattern (for
// some rows with a second one: the same risks as bash, which runs the commands, spells them)
// and the sentence that tells the user what the command may do, looked for in the command as
// given and in the commands that bash will run of it. Advisory only: nothing is refused by it.
#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "computer/pattern.h"
#include "computer/shell_reading.h"

namespace kelvo::computer {

inline constexpr std::size_t kRiskRowCount = 11;

// How a row met a command, and the sentence for it: the row's own, or for some bash forms a
// wording of it that fits this desktop. A search that hit the engine's match limit counts as a
// match, so an input built to make the search run long still gets the warning.
struct RowMatch {
  PatternMatch match = PatternMatch::None;
  std::string_view message;
};

// A command as the rows read it: its text exactly as given, and as bash reads it.
struct RiskInput {
  explicit RiskInput(std::string_view command);
  std::string_view text;
  ShellReading reading;
  bool as_written;  // bash's reading is the text itself
};

class RiskPatterns {
 public:
  virtual ~RiskPatterns() = default;
  // Whether the row meets the command: its pattern in the text or in bash's reading of it, its
  // bash forms in that reading (in the text itself where bash's grammar could not read it all),
  // and for the first row a command whose name or code only exists when it runs.
  virtual RowMatch match_row(std::size_t row, const RiskInput& command) const = 0;
  // The row's own sentence.
  virtual std::string_view message(std::size_t row) const = 0;
};

// The table, compiled on first use (exactly once, whichever threads arrive together) and shared
// read-only afterwards.
const RiskPatterns& risk_patterns();

// The message of the first row (in table order) that meets `command`, taken exactly as given;
// none when no row does.
std::optional<std::string_view> risk_message(std::string_view command);

}  // namespace kelvo::computer
