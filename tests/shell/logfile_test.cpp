#include "shell/logfile.h"

#include <regex>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace kelvo::shell {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

TEST(LogLine, ExactFormat) {
  const auto t = std::chrono::system_clock::time_point(std::chrono::seconds(1765852715));
  EXPECT_EQ(format_log_line(t, log::Level::Info, "kelvo_desktop_lib", "Kelvo 0.2.41 starting"),
            "2025-12-16T02:38:35Z INFO  kelvo_desktop_lib: Kelvo 0.2.41 starting\n");
  EXPECT_EQ(format_log_line(t, log::Level::Warn, "x", "m"), "2025-12-16T02:38:35Z WARN  x: m\n");
  EXPECT_EQ(format_log_line(t, log::Level::Error, "x", "m"), "2025-12-16T02:38:35Z ERROR x: m\n");
}

TEST(LogLevel, OnlyTheSingleCharacterOneLowersTheThreshold) {
  const std::vector<std::pair<const char*, log::Level>> cases = {
      {nullptr, log::Level::Warn}, {"1", log::Level::Info},  {"01", log::Level::Warn},
      {"true", log::Level::Warn},  {"1 ", log::Level::Warn}, {"", log::Level::Warn}};
  for (const auto& [value, level] : cases)
    EXPECT_EQ(log_level_for(value), level) << (value ? value : "(unset)");
}

TEST(LogLevel, OwnTargetsFollowTheLevelOthersNeedWarn) {
  FileLogger quiet("/nonexistent/kelvo.log", log::Level::Warn);
  FileLogger debug("/nonexistent/kelvo.log", log::Level::Info);
  EXPECT_FALSE(quiet.enabled("kelvo_desktop_lib", log::Level::Info));
  EXPECT_TRUE(quiet.enabled("kelvo_desktop_lib::voice", log::Level::Warn));
  EXPECT_TRUE(debug.enabled("kelvo_desktop_lib::voice", log::Level::Info));
  EXPECT_FALSE(debug.enabled("kelvo_desktop_lib", log::Level::Debug));
  EXPECT_TRUE(quiet.enabled("Gtk", log::Level::Warn));
  EXPECT_FALSE(debug.enabled("Gtk", log::Level::Info));
  EXPECT_TRUE(debug.enabled("Gtk", log::Level::Error));
}

TEST(LogRotation, RotatesOnlyAboveOneMebibyte) {
  for (std::uintmax_t size : {kLogRotateBytes, kLogRotateBytes + 1}) {
    TempDir dir;
    write_file(dir / "kelvo.log", std::string(size, 'x'));
    write_file(dir / "kelvo.log.1", "older");
    FileLogger logger(dir / "kelvo.log", log::Level::Info);
    logger.write("kelvo_desktop_lib", log::Level::Warn, "first");
    const bool rotated = size > kLogRotateBytes;
    const std::string current = read_file(dir / "kelvo.log");
    if (rotated) {
      EXPECT_EQ(std::filesystem::file_size(dir / "kelvo.log.1"), size);
      EXPECT_EQ(lines(current).size(), 1u);
      EXPECT_TRUE(current.ends_with(" WARN  kelvo_desktop_lib: first\n"));
    } else {
      EXPECT_EQ(read_file(dir / "kelvo.log.1"), "older");
      EXPECT_EQ(current.substr(0, size), std::string(size, 'x'));
      EXPECT_TRUE(current.substr(size).ends_with(" WARN  kelvo_desktop_lib: first\n"));
    }
  }
}

TEST(LogRotation, RotatesWhileRunningAndReopensADeletedFile) {
  TempDir dir;
  FileLogger logger(dir / "kelvo.log", log::Level::Info);
  logger.write("kelvo", log::Level::Warn, "one");
  std::filesystem::remove(dir / "kelvo.log");
  logger.write("kelvo", log::Level::Warn, "two");
  EXPECT_TRUE(read_file(dir / "kelvo.log").ends_with("kelvo: two\n"));
  EXPECT_EQ(lines(read_file(dir / "kelvo.log")).size(), 1u);

  const std::string big(4096, 'b');
  while (std::filesystem::file_size(dir / "kelvo.log") <= kLogRotateBytes)
    logger.write("kelvo", log::Level::Warn, big);
  logger.write("kelvo", log::Level::Warn, "after");
  EXPECT_EQ(lines(read_file(dir / "kelvo.log")).size(), 1u);
  EXPECT_GT(std::filesystem::file_size(dir / "kelvo.log.1"), kLogRotateBytes);
}

TEST(LogWrite, DroppedRecordsAndMissingFolderLoseOnlyTheirLines) {
  TempDir dir;
  FileLogger logger(dir / "kelvo.log", log::Level::Warn);
  logger.write("kelvo_desktop_lib", log::Level::Info, "dropped");
  EXPECT_FALSE(std::filesystem::exists(dir / "kelvo.log"));
  FileLogger nowhere(dir / "missing/kelvo.log", log::Level::Warn);
  nowhere.write("kelvo", log::Level::Warn, "lost");  // must not throw or crash
  nowhere.flush();
}

TEST(LogWrite, LinesFromManyThreadsNeverInterleave) {
  TempDir dir;
  FileLogger logger(dir / "kelvo.log", log::Level::Info);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      const std::string body(300 + t * 97, static_cast<char>('a' + t));
      for (int i = 0; i < 100; ++i) logger.write("kelvo", log::Level::Warn, body);
    });
  for (auto& th : threads) th.join();
  const auto all = lines(read_file(dir / "kelvo.log"));
  ASSERT_EQ(all.size(), 800u);  // well under the rotation size
  const std::regex shape(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ WARN  kelvo: ([a-h])\1*)");
  for (const auto& line : all) ASSERT_TRUE(std::regex_match(line, shape)) << line.substr(0, 80);
}

TEST(LogFile, CreatedPrivate) {
  TempDir dir;
  FileLogger logger(dir / "kelvo.log", log::Level::Info);
  logger.write("kelvo", log::Level::Warn, "x");
  EXPECT_EQ(std::filesystem::status(dir / "kelvo.log").permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

}  // namespace
}  // namespace kelvo::shell
