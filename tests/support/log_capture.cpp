#include "support/log_capture.h"

#include <memory>
#include <mutex>

namespace kelvo::testing {
namespace {

class CaptureSink final : public log::Sink {
 public:
  bool enabled(std::string_view, log::Level) const override { return true; }
  void write(std::string_view target, log::Level level, std::string_view message) override {
    std::lock_guard lock(mu);
    records.push_back({std::string(target), level, std::string(message)});
  }
  void flush() override {}
  mutable std::mutex mu;
  std::vector<LogRecord> records;
};

std::shared_ptr<CaptureSink>& sink() {
  static auto s = std::make_shared<CaptureSink>();
  return s;
}

}  // namespace

LogCapture& LogCapture::instance() {
  static std::once_flag once;
  std::call_once(once, [] {
    log::install_sink(sink());
    log::set_max_level(log::Level::Info);
  });
  static LogCapture capture;
  return capture;
}

void LogCapture::clear() {
  std::lock_guard lock(sink()->mu);
  sink()->records.clear();
}

std::vector<LogRecord> LogCapture::records() const {
  std::lock_guard lock(sink()->mu);
  return sink()->records;
}

bool LogCapture::contains(log::Level level, std::string_view target,
                          std::string_view message) const {
  for (const auto& r : records())
    if (r.level == level && r.target == target && r.message == message) return true;
  return false;
}

}  // namespace kelvo::testing
