#include "shell/logfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>

#include <fmt/format.h>

namespace kelvo::shell {
namespace {

std::string_view level_name(log::Level level) {
  switch (level) {
    case log::Level::Error:
      return "ERROR";
    case log::Level::Warn:
      return "WARN";
    case log::Level::Info:
      return "INFO";
    case log::Level::Debug:
      return "DEBUG";
    case log::Level::Trace:
      return "TRACE";
  }
  return "INFO";
}

bool at_least(log::Level level, log::Level threshold) {
  return static_cast<int>(level) <= static_cast<int>(threshold);
}

}  // namespace

std::string log_timestamp(std::chrono::system_clock::time_point t) {
  std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

std::string format_log_line(std::chrono::system_clock::time_point t, log::Level level,
                            std::string_view target, std::string_view message) {
  return fmt::format("{} {:<5} {}: {}\n", log_timestamp(t), level_name(level), target, message);
}

FileLogger::FileLogger(std::filesystem::path path, log::Level own_level)
    : path_(std::move(path)), own_level_(own_level) {}

FileLogger::~FileLogger() {
  if (fd_ >= 0) ::close(fd_);
}

bool FileLogger::enabled(std::string_view target, log::Level level) const {
  const bool own = target.starts_with("kelvo");
  return at_least(level, own ? own_level_ : log::Level::Warn);
}

void FileLogger::write(std::string_view target, log::Level level, std::string_view message) {
  if (!enabled(target, level)) return;
  const std::string line =
      format_log_line(std::chrono::system_clock::now(), level, target, message);

  std::lock_guard lock(mu_);
  struct stat st {};
  const bool fits =
      ::stat(path_.c_str(), &st) == 0 && static_cast<std::uintmax_t>(st.st_size) <= kLogRotateBytes;
  if (fd_ < 0 || !fits) {
    if (::stat(path_.c_str(), &st) == 0 &&
        static_cast<std::uintmax_t>(st.st_size) > kLogRotateBytes) {
      std::filesystem::path older = path_;
      older += ".1";
      (void)::rename(path_.c_str(), older.c_str());
    }
    int fd = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
    if (fd_ < 0) return;  // this line is lost; the next one tries again
  }
  std::string_view rest = line;
  while (!rest.empty()) {
    ssize_t n = ::write(fd_, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    rest.remove_prefix(static_cast<size_t>(n));
  }
}

void FileLogger::flush() { std::lock_guard lock(mu_); }

log::Level log_level_for(const char* kelvo_debug) {
  return kelvo_debug != nullptr && std::string_view(kelvo_debug) == "1" ? log::Level::Info
                                                                        : log::Level::Warn;
}

void setup_log_file(const std::filesystem::path& log_dir) {
  std::error_code ec;
  std::filesystem::create_directories(log_dir, ec);
  auto logger = std::make_shared<FileLogger>(log_dir / "kelvo.log",
                                             log_level_for(std::getenv("KELVO_DEBUG")));
  if (log::install_sink(std::move(logger))) log::set_max_level(log::Level::Info);
}

}  // namespace kelvo::shell
