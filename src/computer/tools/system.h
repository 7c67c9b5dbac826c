#pragma once
// The health check: operating system, host, uptime, processor, memory, disks and the processes
// that use the most processor time and memory, as a summary line and a data object.
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "computer/tools/outcome.h"
#include "computer/tools/system_facility.h"

namespace kelvo::computer::tools {

// Samples the real system (at least 200 ms); never fails.
TaskOutcome system_info();
TaskOutcome system_info(SystemFacility& facility);

nlohmann::json process_record(const ProcessSample& sample);
nlohmann::json disk_record(const DiskFigures& disk);
// "1.2 KB": one decimal, units of 1024 up to TB.
std::string format_bytes(std::uint64_t bytes);
// "1d 1h", "3h 5m" or "12m".
std::string uptime_text(std::uint64_t ms);

}  // namespace kelvo::computer::tools
