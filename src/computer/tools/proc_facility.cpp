// The system facility on Linux: /proc for processors, processes and memory, /proc/self/mounts
// and statvfs for disks, uname and os-release for the texts, CLOCK_BOOTTIME for the uptime.
#include <dirent.h>
#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>
#include <unordered_map>

#include "base/utf8.h"
#include "computer/tools/system_facility.h"

namespace kelvo::computer::tools {
namespace {

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::uint64_t to_number(std::string_view text) {
  std::uint64_t value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

std::vector<std::string_view> fields(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\n') ++i;
    if (i > start) out.push_back(line.substr(start, i - start));
    if (i < line.size() && line[i] == '\n') break;
  }
  return out;
}

struct CpuTimes {
  std::uint64_t total = 0;
  std::uint64_t idle = 0;
};

// The first line of /proc/stat: all processors together.
CpuTimes read_cpu_times() {
  std::ifstream in("/proc/stat");
  std::string line;
  std::getline(in, line);
  const auto parts = fields(line);
  CpuTimes times;
  for (std::size_t i = 1; i < parts.size() && i <= 8; ++i) {
    const std::uint64_t value = to_number(parts[i]);
    times.total += value;
    if (i == 4 || i == 5) times.idle += value;  // idle and iowait
  }
  return times;
}

// "\040" and the like in a mount path.
std::string unescape_mount(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 3 < text.size()) {
      int value = 0;
      bool octal = true;
      for (std::size_t j = 1; j <= 3; ++j) {
        const char c = text[i + j];
        if (c < '0' || c > '7') octal = false;
        value = value * 8 + (c - '0');
      }
      if (octal) {
        out += static_cast<char>(value);
        i += 3;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

std::string os_release_value(const std::string& text, std::string_view key) {
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.starts_with(key) || line.size() <= key.size() || line[key.size()] != '=') continue;
    std::string value = line.substr(key.size() + 1);
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
      value = value.substr(1, value.size() - 2);
    }
    std::string plain;
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (value[i] == '\\' && i + 1 < value.size()) ++i;
      plain += value[i];
    }
    return plain;
  }
  return {};
}

class ProcFacility final : public SystemFacility {
 public:
  ProcFacility() {
    read_cpu_brands();
    refresh_cpu_load();
    refresh_processes();
    refresh_memory();
  }

  void refresh_cpu_load() override {
    const CpuTimes now = read_cpu_times();
    const double total = static_cast<double>(now.total - load_times_.total);
    const double idle = static_cast<double>(now.idle - load_times_.idle);
    load_ = static_cast<float>(100.0 - 100.0 * idle / total);
    load_times_ = now;
  }

  void refresh_processes() override {
    const CpuTimes now = read_cpu_times();
    const double elapsed = static_cast<double>(now.total - process_times_.total);
    const double processors = static_cast<double>(brands_.size());
    std::unordered_map<std::uint32_t, std::uint64_t> ticks;
    std::vector<ProcessSample> table;
    const long page = ::sysconf(_SC_PAGESIZE);
    if (DIR* proc = ::opendir("/proc")) {
      while (const dirent* entry = ::readdir(proc)) {
        const std::string_view name = entry->d_name;
        if (name.empty() || name.find_first_not_of("0123456789") != std::string_view::npos)
          continue;
        const std::string base = "/proc/" + std::string(name);
        const std::string stat = read_text(base + "/stat");
        const std::size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;  // ended meanwhile
        const auto parts = fields(std::string_view(stat).substr(close + 1));
        if (parts.size() < 22) continue;
        ProcessSample sample;
        sample.pid = static_cast<std::uint32_t>(to_number(name));
        const std::uint64_t used = to_number(parts[11]) + to_number(parts[12]);
        const auto before = previous_ticks_.find(sample.pid);
        const std::uint64_t since =
            before == previous_ticks_.end() || before->second > used ? 0 : used - before->second;
        sample.cpu_usage =
            static_cast<float>(static_cast<double>(since) / elapsed * 100.0 * processors);
        sample.memory_bytes =
            to_number(parts[21]) * static_cast<std::uint64_t>(page > 0 ? page : 4096);
        std::string comm = read_text(base + "/comm");
        if (comm.ends_with('\n')) comm.pop_back();
        sample.name = base::utf8_lossy(comm);
        ticks[sample.pid] = used;
        table.push_back(std::move(sample));
      }
      ::closedir(proc);
    }
    previous_ticks_ = std::move(ticks);
    processes_ = std::move(table);
    process_times_ = now;
  }

  void refresh_memory() override {
    std::map<std::string, std::uint64_t, std::less<>> kb;
    std::istringstream in(read_text("/proc/meminfo"));
    std::string line;
    while (std::getline(in, line)) {
      const auto parts = fields(line);
      if (parts.size() >= 2 && parts[0].ends_with(':')) {
        kb[std::string(parts[0].substr(0, parts[0].size() - 1))] = to_number(parts[1]);
      }
    }
    const auto get = [&](std::string_view key) {
      const auto it = kb.find(key);
      return it == kb.end() ? 0 : it->second * 1024;
    };
    memory_.total_bytes = get("MemTotal");
    memory_.available_bytes = std::min(get("MemAvailable"), memory_.total_bytes);
    memory_.swap_total_bytes = get("SwapTotal");
    memory_.swap_used_bytes =
        memory_.swap_total_bytes - std::min(get("SwapFree"), memory_.swap_total_bytes);
  }

  std::vector<std::string> cpu_brands() const override { return brands_; }
  float cpu_load() const override { return load_; }
  std::vector<ProcessSample> processes() const override { return processes_; }
  MemoryFigures memory() const override { return memory_; }

  // Volumes of block devices (loop images left out), one entry per mount path.
  std::vector<DiskFigures> disks() const override {
    std::vector<DiskFigures> list;
    std::istringstream in(read_text("/proc/self/mounts"));
    std::string line;
    while (std::getline(in, line)) {
      const auto parts = fields(line);
      if (parts.size() < 2 || !parts[0].starts_with("/dev/") || parts[0].starts_with("/dev/loop"))
        continue;
      const std::string mount = unescape_mount(parts[1]);
      struct statvfs st {};
      if (::statvfs(mount.c_str(), &st) != 0) continue;
      DiskFigures disk{base::utf8_lossy(mount),
                       static_cast<std::uint64_t>(st.f_blocks) * st.f_frsize,
                       static_cast<std::uint64_t>(st.f_bfree) * st.f_frsize};
      std::erase_if(list, [&](const DiskFigures& d) { return d.mount == disk.mount; });
      list.push_back(std::move(disk));
    }
    return list;
  }

  OsTexts os_texts() const override {
    OsTexts texts;
    utsname names{};
    if (::uname(&names) == 0) {
      texts.name = base::utf8_lossy(names.sysname);
      texts.short_version = base::utf8_lossy(names.release);
      texts.hostname = base::utf8_lossy(names.nodename);
    }
    std::string release = read_text("/etc/os-release");
    if (release.empty()) release = read_text("/usr/lib/os-release");
    if (std::string pretty = os_release_value(release, "PRETTY_NAME"); !pretty.empty()) {
      texts.long_version = base::utf8_lossy(pretty);
    }
    return texts;
  }

  std::optional<std::size_t> physical_cores() const override {
    std::set<std::pair<std::string, std::string>> cores;
    for (std::size_t cpu = 0; cpu < 4096; ++cpu) {
      const std::string base = "/sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/topology/";
      std::string package = read_text(base + "physical_package_id");
      std::string core = read_text(base + "core_id");
      if (core.empty()) {
        if (::access(("/sys/devices/system/cpu/cpu" + std::to_string(cpu)).c_str(), F_OK) != 0)
          break;
        continue;  // offline processor
      }
      cores.emplace(std::move(package), std::move(core));
    }
    if (cores.empty()) return std::nullopt;
    return cores.size();
  }

  std::uint64_t uptime_ms() const override {
    timespec now{};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000 +
           static_cast<std::uint64_t>(now.tv_nsec) / 1000000;
  }

  void pause(std::chrono::milliseconds duration) override { std::this_thread::sleep_for(duration); }

 private:
  void read_cpu_brands() {
    std::istringstream in(read_text("/proc/cpuinfo"));
    std::string line;
    while (std::getline(in, line)) {
      const std::size_t colon = line.find(':');
      if (colon == std::string::npos) continue;
      std::string_view key = std::string_view(line).substr(0, colon);
      while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.remove_suffix(1);
      const std::string value = line.substr(colon + 1);
      if (key == "processor") brands_.emplace_back();
      if (key == "model name" && !brands_.empty()) brands_.back() = base::utf8_lossy(value);
    }
  }

  std::vector<std::string> brands_;
  CpuTimes load_times_;
  CpuTimes process_times_;
  float load_ = NAN;
  std::unordered_map<std::uint32_t, std::uint64_t> previous_ticks_;
  std::vector<ProcessSample> processes_;
  MemoryFigures memory_;
};

}  // namespace

std::unique_ptr<SystemFacility> make_proc_facility() { return std::make_unique<ProcFacility>(); }

}  // namespace kelvo::computer::tools
