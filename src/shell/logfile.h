#pragma once
// The log sink: one line per record in kelvo.log, one older generation in kelvo.log.1.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

#include "base/log.h"

namespace kelvo::shell {

inline constexpr std::uintmax_t kLogRotateBytes = 1'048'576;

// "2026-12-16T02:38:35Z"
std::string log_timestamp(std::chrono::system_clock::time_point t);
// "{time} {LEVEL padded to 5} {target}: {message}\n"
std::string format_log_line(std::chrono::system_clock::time_point t, log::Level level,
                            std::string_view target, std::string_view message);

class FileLogger final : public log::Sink {
 public:
  // `own_level` is the threshold of the program's own targets (Info or Warn).
  FileLogger(std::filesystem::path path, log::Level own_level);
  ~FileLogger() override;

  bool enabled(std::string_view target, log::Level level) const override;
  void write(std::string_view target, log::Level level, std::string_view message) override;
  void flush() override;

 private:
  const std::filesystem::path path_;
  const log::Level own_level_;
  std::mutex mu_;
  int fd_ = -1;
};

// The own-target threshold for a value of KELVO_DEBUG (null when unset).
log::Level log_level_for(const char* kelvo_debug);

// Creates the folder, installs the FileLogger as the process-wide sink and, when that worked,
// raises the facility's maximum level to Info. Failures leave the program without a log file.
void setup_log_file(const std::filesystem::path& log_dir);

}  // namespace kelvo::shell
