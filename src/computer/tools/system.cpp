#include "computer/tools/system.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <fmt/format.h>

#include "base/utf8.h"

namespace kelvo::computer::tools {
namespace {

constexpr std::size_t kTopProcesses = 10;

// One decimal place, halves away from zero; null when not a finite number.
nlohmann::json one_decimal(float value) {
  if (!std::isfinite(value)) return nullptr;
  return std::round(static_cast<double>(value) * 10.0) / 10.0;
}

nlohmann::json top(const std::vector<ProcessSample>& sorted) {
  nlohmann::json list = nlohmann::json::array();
  for (std::size_t i = 0; i < sorted.size() && i < kTopProcesses; ++i)
    list.push_back(process_record(sorted[i]));
  return list;
}

}  // namespace

nlohmann::json process_record(const ProcessSample& sample) {
  return {{"cpu_pct", one_decimal(sample.cpu_usage)},
          {"memory_mb", sample.memory_bytes / 1048576},
          {"name", sample.name},
          {"pid", sample.pid}};
}

nlohmann::json disk_record(const DiskFigures& disk) {
  return {
      {"free_bytes", disk.free_bytes}, {"mount", disk.mount}, {"total_bytes", disk.total_bytes}};
}

std::string format_bytes(std::uint64_t bytes) {
  static constexpr std::array<const char*, 5> kUnits = {"B", "KB", "MB", "GB", "TB"};
  double x = static_cast<double>(bytes);
  std::size_t unit = 0;
  while (x >= 1024 && unit < 4) {
    x /= 1024;
    ++unit;
  }
  return fmt::format("{:.1f} {}", x, kUnits[unit]);
}

std::string uptime_text(std::uint64_t ms) {
  const std::uint64_t s = ms / 1000;
  const std::uint64_t hours = (s % 86400) / 3600;
  if (ms >= 86400000) return fmt::format("{}d {}h", ms / 86400000, hours);
  if (s % 86400 >= 3600) return fmt::format("{}h {}m", hours, (s % 3600) / 60);
  return fmt::format("{}m", (s % 3600) / 60);
}

TaskOutcome system_info(SystemFacility& facility) {
  facility.refresh_cpu_load();
  facility.refresh_processes();
  facility.pause(std::chrono::milliseconds(200));
  facility.refresh_cpu_load();
  facility.refresh_processes();
  facility.refresh_memory();

  const std::vector<std::string> brands = facility.cpu_brands();
  const float load = facility.cpu_load();
  std::vector<ProcessSample> samples = facility.processes();
  const MemoryFigures memory = facility.memory();
  const std::vector<DiskFigures> disks = facility.disks();
  const OsTexts os = facility.os_texts();
  const std::uint64_t uptime = facility.uptime_ms();
  const std::optional<std::size_t> physical = facility.physical_cores();

  std::stable_sort(
      samples.begin(), samples.end(),
      [](const ProcessSample& a, const ProcessSample& b) { return a.cpu_usage > b.cpu_usage; });
  nlohmann::json by_cpu = top(samples);
  std::stable_sort(samples.begin(), samples.end(),
                   [](const ProcessSample& a, const ProcessSample& b) {
                     return a.memory_bytes > b.memory_bytes;
                   });
  nlohmann::json by_memory = top(samples);

  nlohmann::json disk_list = nlohmann::json::array();
  for (const DiskFigures& disk : disks) disk_list.push_back(disk_record(disk));
  const std::string os_name = os.name.value_or("");
  const std::string os_version = os.long_version.value_or(os.short_version.value_or(""));
  const std::string hostname = os.hostname.value_or("");
  const std::uint64_t used =
      memory.total_bytes - std::min(memory.available_bytes, memory.total_bytes);

  TaskOutcome outcome;
  outcome.output =
      fmt::format("{} {} on {}. Up {}. CPU {:.0f}% ({} cores). Memory {} of {} used. {} disk(s).",
                  os_name, os_version, hostname, uptime_text(uptime), load, brands.size(),
                  format_bytes(used), format_bytes(memory.total_bytes), disks.size());
  outcome.data = nlohmann::json{
      {"cpu",
       {{"logical_cores", brands.size()},
        {"model", brands.empty() ? std::string() : std::string(base::trim_space(brands.front()))},
        {"physical_cores", physical ? nlohmann::json(*physical) : nlohmann::json(nullptr)},
        {"usage_pct", one_decimal(load)}}},
      {"disks", std::move(disk_list)},
      {"hostname", hostname},
      {"memory",
       {{"available_bytes", memory.total_bytes - used},
        {"swap_total_bytes", memory.swap_total_bytes},
        {"swap_used_bytes", memory.swap_used_bytes},
        {"total_bytes", memory.total_bytes},
        {"used_bytes", used}}},
      {"os", os_name},
      {"os_version", os_version},
      {"top_processes_by_cpu", std::move(by_cpu)},
      {"top_processes_by_memory", std::move(by_memory)},
      {"uptime_secs", uptime / 1000}};
  outcome.ok = true;
  return outcome;
}

TaskOutcome system_info() {
  const auto facility = make_proc_facility();
  return system_info(*facility);
}

}  // namespace kelvo::computer::tools
