#include "computer/run_task.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace kelvo::computer {
namespace {

using nlohmann::json;

TEST(RunTask, DispatchTableAndArgumentRule) {
  testing::TempDir home;
  testing::write_file(home / "notes.txt", "hello");
  const std::optional<std::filesystem::path> at_home = home.path();
  struct Case {
    std::string kind;
    json args;
    std::optional<std::filesystem::path> home;
    std::string error;  // empty: the tool did its work
  };
  const std::vector<Case> cases = {
      {"Read_File", json{{"path", "~/notes.txt"}}, at_home,
       "Kelvo doesn't know how to do \"Read_File\" on this computer."},
      {"", json(), at_home, "Kelvo doesn't know how to do \"\" on this computer."},
      {"media", json{{"action", "next"}}, at_home,
       "Kelvo doesn't know how to do \"media\" on this computer."},
      {"read_file", json(), at_home, "No file path was given."},
      {"read_file", json{{"path", 7}}, at_home, "No file path was given."},
      {"read_file", json{{"path", " \t "}}, at_home, "No file path was given."},
      {"read_file", json{{"path", "  ~/notes.txt \n"}}, at_home, ""},
      {"list_files", json{{"folder", "~"}}, at_home, "No folder path was given."},
      {"list_files", json{{"path", "~"}}, at_home, ""},
      {"find_files", json{{"path", "/nowhere"}}, at_home, "No search pattern was given."},
      {"find_files", json{{"pattern", "notes"}}, at_home, ""},
      {"run_command", json{{"command", "  "}}, at_home, "No command was given."},
      {"run_command", json{{"command", "echo hi"}}, at_home, ""},
      {"system_info", json::array({1}), at_home, ""},
      {"scan_profile", json("text"), at_home, ""},
      // Without a home folder the tools that work inside it refuse, after their own checks.
      {"read_file", json{{"path", "~/notes.txt"}}, std::nullopt, "The home folder is unavailable."},
      {"read_file", json::object(), std::nullopt, "No file path was given."},
      {"scan_profile", json(), std::nullopt, "The home folder is unavailable."},
      {"run_command", json{{"command", "true"}}, std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind + " " + c.args.dump());
    const TaskOutcome outcome = run_task(c.kind, c.args, c.home);
    EXPECT_EQ(outcome.error, c.error);
    EXPECT_EQ(outcome.ok, c.error.empty());
    if (!c.error.empty()) {
      EXPECT_EQ(outcome.output, "");
      EXPECT_FALSE(outcome.exit_code);
      EXPECT_FALSE(outcome.data);
    }
  }
  EXPECT_EQ(run_task("read_file", json{{"path", " ~/notes.txt "}}, at_home).output, "hello");
  EXPECT_NE(run_task("run_command", json{{"command", "echo hi"}}, at_home).output.find("hi"),
            std::string::npos);
}

}  // namespace
}  // namespace kelvo::computer
