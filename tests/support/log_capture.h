#pragma once
// A process-wide log sink for tests that records every record.
#include <string>
#include <vector>

#include "base/log.h"

namespace kelvo::testing {

struct LogRecord {
  std::string target;
  log::Level level;
  std::string message;
};

class LogCapture {
 public:
  // Installs the capture as the process-wide sink on first use.
  static LogCapture& instance();
  void clear();
  std::vector<LogRecord> records() const;
  bool contains(log::Level level, std::string_view target, std::string_view message) const;
};

}  // namespace kelvo::testing
