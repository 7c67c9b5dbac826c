#pragma once
// Where the health check reads the system: a snapshot sampled once when made, whose readings
// answer from its latest refresh. The real one reads /proc, statvfs and uname; tests use a fake.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kelvo::computer::tools {

struct ProcessSample {
  std::string name;  // the kernel's short name of the process, never its command line
  std::uint32_t pid = 0;
  float cpu_usage = 0;             // percent of one logical processor over the last interval
  std::uint64_t memory_bytes = 0;  // resident
};

struct MemoryFigures {
  std::uint64_t total_bytes = 0;
  std::uint64_t available_bytes = 0;
  std::uint64_t swap_total_bytes = 0;
  std::uint64_t swap_used_bytes = 0;
};

struct DiskFigures {
  std::string mount;
  std::uint64_t total_bytes = 0;
  std::uint64_t free_bytes = 0;  // all free space, not only what the user may fill
};

struct OsTexts {
  std::optional<std::string> name;
  std::optional<std::string> long_version;
  std::optional<std::string> short_version;
  std::optional<std::string> hostname;
};

class SystemFacility {
 public:
  virtual ~SystemFacility() = default;
  virtual void refresh_cpu_load() = 0;
  virtual void refresh_processes() = 0;  // ended processes drop out
  virtual void refresh_memory() = 0;
  virtual std::vector<std::string> cpu_brands() const = 0;  // one per logical processor
  virtual float cpu_load() const = 0;  // percent, over the interval ending at the last refresh
  virtual std::vector<ProcessSample> processes() const = 0;
  virtual MemoryFigures memory() const = 0;
  virtual std::vector<DiskFigures> disks() const = 0;  // built afresh
  virtual OsTexts os_texts() const = 0;
  virtual std::optional<std::size_t> physical_cores() const = 0;
  virtual std::uint64_t uptime_ms() const = 0;
  virtual void pause(std::chrono::milliseconds duration) = 0;
};

// The real facility, with everything sampled once.
std::unique_ptr<SystemFacility> make_proc_facility();

}  // namespace kelvo::computer::tools
