#include "computer/tools/system.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kelvo::computer::tools {
namespace {

using nlohmann::json;

// A scripted facility: what it answers is set by the test; it records its calls.
class FakeFacility final : public SystemFacility {
 public:
  std::vector<std::string> brands;
  float load = 0;
  std::vector<ProcessSample> table;
  MemoryFigures figures;
  std::vector<DiskFigures> disk_list;
  OsTexts texts;
  std::optional<std::size_t> cores;
  std::uint64_t ticks = 0;
  std::string calls;

  void refresh_cpu_load() override { calls += "c"; }
  void refresh_processes() override { calls += "p"; }
  void refresh_memory() override { calls += "m"; }
  std::vector<std::string> cpu_brands() const override { return brands; }
  float cpu_load() const override { return load; }
  std::vector<ProcessSample> processes() const override { return table; }
  MemoryFigures memory() const override { return figures; }
  std::vector<DiskFigures> disks() const override { return disk_list; }
  OsTexts os_texts() const override { return texts; }
  std::optional<std::size_t> physical_cores() const override { return cores; }
  std::uint64_t uptime_ms() const override { return ticks; }
  void pause(std::chrono::milliseconds duration) override {
    calls += "(" + std::to_string(duration.count()) + ")";
  }
};

TEST(SystemInfo, FormatBytesAndUptimeTexts) {
  const std::vector<std::pair<std::uint64_t, std::string>> sizes = {
      {0, "0.0 B"},
      {1023, "1023.0 B"},
      {1024, "1.0 KB"},
      {1280, "1.2 KB"},
      {1536, "1.5 KB"},
      {1048575, "1024.0 KB"},
      {1073741824, "1.0 GB"},
      {1ull << 40, "1.0 TB"},
      {1ull << 50, "1024.0 TB"},
      {std::numeric_limits<std::uint64_t>::max(), "16777216.0 TB"}};
  for (const auto& [bytes, text] : sizes) EXPECT_EQ(format_bytes(bytes), text) << bytes;

  const std::vector<std::pair<std::uint64_t, std::string>> uptimes = {{59999, "0m"},
                                                                      {3600000, "1h 0m"},
                                                                      {86399999, "23h 59m"},
                                                                      {86400000, "1d 0h"},
                                                                      {90061000, "1d 1h"}};
  for (const auto& [ms, text] : uptimes) EXPECT_EQ(uptime_text(ms), text) << ms;
}

TEST(SystemInfo, ProcessRecordsRoundAndRank) {
  EXPECT_EQ(process_record({"a", 1, 37.46f, 2621440}),
            (json{{"cpu_pct", 37.5}, {"memory_mb", 2}, {"name", "a"}, {"pid", 1}}));
  EXPECT_EQ(process_record({"b", 2, 37.44f, 1048575})["cpu_pct"], 37.4);
  EXPECT_EQ(process_record({"b", 2, 37.44f, 1048575})["memory_mb"], 0);
  EXPECT_TRUE(process_record({"n", 3, NAN, 0})["cpu_pct"].is_null());

  FakeFacility fake;
  // Equal processor usage keeps the table's order; equal memory keeps the processor order.
  fake.table = {{"low", 1, 1, 500}, {"tie1", 2, 5, 100}, {"tie2", 3, 5, 900}, {"top", 4, 50, 100}};
  for (std::uint32_t pid = 10; pid < 20; ++pid) fake.table.push_back({"idle", pid, 0, 0});
  const json data = *system_info(fake).data;
  std::vector<std::uint32_t> by_cpu, by_memory;
  for (const json& p : data["top_processes_by_cpu"]) by_cpu.push_back(p["pid"]);
  for (const json& p : data["top_processes_by_memory"]) by_memory.push_back(p["pid"]);
  EXPECT_EQ(by_cpu, (std::vector<std::uint32_t>{4, 2, 3, 1, 10, 11, 12, 13, 14, 15}));
  EXPECT_EQ(by_memory, (std::vector<std::uint32_t>{3, 1, 4, 2, 10, 11, 12, 13, 14, 15}));
  EXPECT_EQ(fake.calls, "cp(200)cpm");
}

TEST(SystemInfo, SummaryAndData) {
  FakeFacility fake;
  fake.brands = {"  Fast CPU 3000 \n", "Fast CPU 3000"};
  fake.load = 37.46f;
  fake.figures = {8ull << 30, 6ull << 30, 2ull << 30, 1ull << 30};
  fake.disk_list = {{"/", 100, 40}, {"/media/usb stick", 50, 5}};
  fake.texts = {"Linux", "Debian GNU/Linux 12 (bookworm)", "6.1.0", "box"};
  fake.cores = 1;
  fake.ticks = 90061000;
  const TaskOutcome outcome = system_info(fake);
  EXPECT_TRUE(outcome.ok);
  EXPECT_EQ(outcome.error, "");
  EXPECT_FALSE(outcome.exit_code);
  EXPECT_EQ(outcome.output,
            "Linux Debian GNU/Linux 12 (bookworm) on box. Up 1d 1h. CPU 37% (2 cores). "
            "Memory 2.0 GB of 8.0 GB used. 2 disk(s).");
  EXPECT_EQ(
      outcome.data->dump(),
      R"x({"cpu":{"logical_cores":2,"model":"Fast CPU 3000","physical_cores":1,"usage_pct":37.5},)x"
      R"x("disks":[{"free_bytes":40,"mount":"/","total_bytes":100},)x"
      R"x({"free_bytes":5,"mount":"/media/usb stick","total_bytes":50}],"hostname":"box",)x"
      R"x("memory":{"available_bytes":6442450944,"swap_total_bytes":2147483648,)x"
      R"x("swap_used_bytes":1073741824,"total_bytes":8589934592,"used_bytes":2147483648},)x"
      R"x("os":"Linux","os_version":"Debian GNU/Linux 12 (bookworm)","top_processes_by_cpu":[],)x"
      R"x("top_processes_by_memory":[],"uptime_secs":90061})x");

  const std::vector<std::pair<float, std::string>> loads = {{12.5f, "CPU 12%"}, {13.5f, "CPU 14%"}};
  for (const auto& [load, text] : loads) {
    fake.load = load;
    EXPECT_NE(system_info(fake).output.find(text), std::string::npos) << text;
  }
}

TEST(SystemInfo, WhatTheFacilityCannotTell) {
  FakeFacility fake;
  fake.load = NAN;
  fake.texts = {"Linux", std::nullopt, std::nullopt, std::nullopt};
  const TaskOutcome outcome = system_info(fake);
  EXPECT_TRUE(outcome.ok);
  EXPECT_EQ(outcome.output.substr(0, 10), "Linux  on ");
  EXPECT_NE(outcome.output.find("(0 cores)"), std::string::npos);
  EXPECT_NE(outcome.output.find(" 0 disk(s)."), std::string::npos);
  const json& cpu = (*outcome.data)["cpu"];
  EXPECT_EQ(cpu["model"], "");
  EXPECT_EQ(cpu["logical_cores"], 0);
  EXPECT_TRUE(cpu["physical_cores"].is_null());
  EXPECT_TRUE(cpu["usage_pct"].is_null());
  EXPECT_EQ((*outcome.data)["disks"], json::array());

  fake.texts.short_version = "6.1.0";
  EXPECT_EQ((*system_info(fake).data)["os_version"], "6.1.0");
}

TEST(SystemInfo, TheRealSystemAnswers) {
  const TaskOutcome outcome = system_info();
  ASSERT_TRUE(outcome.ok);
  const json& data = *outcome.data;
  EXPECT_EQ(data["os"], "Linux");
  EXPECT_GT(data["cpu"]["logical_cores"].get<int>(), 0);
  EXPECT_GT(data["memory"]["total_bytes"].get<std::uint64_t>(), 0u);
  EXPECT_EQ(data["memory"]["used_bytes"].get<std::uint64_t>() +
                data["memory"]["available_bytes"].get<std::uint64_t>(),
            data["memory"]["total_bytes"].get<std::uint64_t>());
  EXPECT_GT(data["uptime_secs"].get<std::uint64_t>(), 0u);
  EXPECT_GE(data["top_processes_by_cpu"].size(), 1u);
  EXPECT_LE(data["top_processes_by_cpu"].size(), 10u);
  EXPECT_NE(outcome.output.find(" on "), std::string::npos);
}

}  // namespace
}  // namespace kelvo::computer::tools
