#include "computer/tools/outcome.h"

#include <cstring>

#include <fmt/format.h>

namespace kelvo::computer::tools {

TaskOutcome outcome_error(std::string_view message) {
  TaskOutcome outcome;
  outcome.error = std::string(message);
  return outcome;
}

TaskOutcome could_not_run(std::string_view why) {
  return outcome_error(fmt::format("The task couldn't run: {}", why));
}

std::string os_error_text(int error_number) {
  char buffer[256];
  // The GNU strerror_r returns the text, which may or may not be the buffer.
  const char* text = strerror_r(error_number, buffer, sizeof buffer);
  return fmt::format("{} (os error {})", text, error_number);
}

}  // namespace kelvo::computer::tools
