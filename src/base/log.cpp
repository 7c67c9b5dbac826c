#include "base/log.h"

#include <atomic>
#include <mutex>

namespace kelvo::log {
namespace {

std::mutex g_install;
std::shared_ptr<Sink> g_sink;  // written once, under g_install
std::atomic<Sink*> g_active{nullptr};
std::atomic<int> g_max{static_cast<int>(Level::Error)};

}  // namespace

bool install_sink(std::shared_ptr<Sink> sink) {
  std::lock_guard lock(g_install);
  if (g_sink || !sink) return false;
  g_sink = std::move(sink);
  g_active.store(g_sink.get(), std::memory_order_release);
  return true;
}

void set_max_level(Level level) { g_max.store(static_cast<int>(level)); }

bool enabled(std::string_view target, Level level) {
  if (static_cast<int>(level) > g_max.load(std::memory_order_relaxed)) return false;
  Sink* sink = g_active.load(std::memory_order_acquire);
  return sink != nullptr && sink->enabled(target, level);
}

void write(std::string_view target, Level level, std::string_view message) {
  if (Sink* sink = g_active.load(std::memory_order_acquire)) sink->write(target, level, message);
}

void flush() {
  if (Sink* sink = g_active.load(std::memory_order_acquire)) sink->flush();
}

}  // namespace kelvo::log
