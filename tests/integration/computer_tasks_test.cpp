// Signed in against the canned agent, the computer checks in, receives a task, asks for approval
// in the main window and reports the outcome.
#include <gtest/gtest.h>

#include <thread>

#include "computer/computer.h"
#include "support/agent_server.h"
#include "support/canned_agent.h"
#include "support/temp_dir.h"
#include "support/test_app.h"

namespace kelvo::computer {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

template <typename F>
bool drain_until(testing::TestApp& t, F&& done) {
  const auto end = std::chrono::steady_clock::now() + 20s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    t.host.drain();
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

TEST(ComputerTasks, ApprovedInTheMainWindowAndReported) {
  testing::AgentServer server;
  testing::install_canned_agent(server, {1ms, 50ms});
  testing::TempDir home;
  testing::write_file(home / "notes.txt", "hello");
  testing::TestApp t;
  t.app.timing.api.ordinary = 5s;
  ASSERT_FALSE(t.setup());
  t.app.computer->home_folder = [&] { return std::optional(home.path()); };

  // Access is on before the sign-in, so that one loop alone asks: a settings change after it
  // would re-arm the loop, and a task handed out to both generations would ask twice.
  ASSERT_TRUE(t.host.invoke("set_prefs",
                            json{{"update", {{"computer_access", true}, {"data_access", true}}}}));
  ASSERT_TRUE(t.host.invoke("sign_in",
                            json{{"serverUrl", server.url()}, {"email", "a"}, {"password", "b"}}));

  ASSERT_TRUE(drain_until(t, [&] { return !t.host.events_named("computer-approval").empty(); }));
  const auto approval = t.host.events_named("computer-approval").front().payload;
  EXPECT_EQ(approval["id"], testing::kCannedTaskId);
  EXPECT_EQ(approval["title"], "List a folder");
  EXPECT_EQ(approval["auto"], false);
  ASSERT_TRUE(
      drain_until(t, [&] { return t.host.window("main") && t.host.window("main")->visible; }));
  // The notification is shown beside the wait.
  ASSERT_TRUE(drain_until(t, [&] { return !t.notifications.shown().empty(); }));
  ASSERT_EQ(t.notifications.shown().size(), 1u);
  EXPECT_EQ(t.notifications.shown()[0].title, "Kelvo wants to use this computer");

  ASSERT_TRUE(t.host.invoke("approve_task",
                            json{{"id", testing::kCannedTaskId}, {"token", approval["token"]}}));
  std::vector<json> reports;
  ASSERT_TRUE(drain_until(t, [&] {
    reports.clear();
    for (const auto& r : server.requests())
      if (r.method == "POST" && r.path == std::string("/desktop/tasks/") + testing::kCannedTaskId)
        reports.push_back(json::parse(r.body));
    return reports.size() == 2;
  }));
  EXPECT_EQ(reports[0]["status"], "running");
  EXPECT_EQ(reports[1]["status"], "done");
  EXPECT_EQ(reports[1]["data"]["entries"][0]["name"], "notes.txt");

  const auto activity = t.host.invoke("computer_activity", json::object());
  ASSERT_TRUE(activity);
  const auto list = std::get<nlohmann::ordered_json>(*activity);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["status"], "done");
  const auto finished = t.host.events_named("computer-task").back().payload;
  EXPECT_EQ(finished["state"], "done");
  stop_computer_loop(*t.app.computer);
  t.runtime.wait_idle();
}

// A command holding a NUL comes from the agent before an ordinary task: it is never asked for,
// is reported denied with the reason, and the next task is asked for as usual.
TEST(ComputerTasks, ACommandHoldingANulIsRefusedBeforeAnyApproval) {
  testing::AgentServer server;
  const json nul_task = {{"id", "nul-task"},
                         {"kind", "run_command"},
                         {"args", {{"command", std::string("rm -rf ~\0/Downloads/old", 23)}}},
                         {"reason", "Tidy up the downloads."},
                         {"created_at", 0}};
  testing::install_canned_agent(server, {1ms, 50ms}, [&] {
    return std::vector<json>{nul_task, testing::canned_task()};
  });
  testing::TempDir home;
  testing::TestApp t;
  t.app.timing.api.ordinary = 5s;
  ASSERT_FALSE(t.setup());
  t.app.computer->home_folder = [&] { return std::optional(home.path()); };
  ASSERT_TRUE(t.host.invoke("set_prefs",
                            json{{"update", {{"computer_access", true}, {"data_access", true}}}}));
  ASSERT_TRUE(t.host.invoke("sign_in",
                            json{{"serverUrl", server.url()}, {"email", "a"}, {"password", "b"}}));

  ASSERT_TRUE(drain_until(t, [&] { return !t.host.events_named("computer-approval").empty(); }));
  const auto approvals = t.host.events_named("computer-approval");
  ASSERT_EQ(approvals.size(), 1u);
  EXPECT_EQ(approvals[0].payload["id"], testing::kCannedTaskId);
  std::vector<json> reports;
  for (const auto& r : server.requests())
    if (r.method == "POST" && r.path == "/desktop/tasks/nul-task")
      reports.push_back(json::parse(r.body));
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0]["status"], "denied");
  EXPECT_EQ(reports[0]["error"],
            "This task contains a NUL character, which can't be shown as it would run. Nothing "
            "was run.");
  const auto list =
      std::get<nlohmann::ordered_json>(*t.host.invoke("computer_activity", json::object()));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1]["id"], "nul-task");
  EXPECT_EQ(list[1]["status"], "blocked");
  // The notification is the ordinary task's alone.
  ASSERT_TRUE(drain_until(t, [&] { return !t.notifications.shown().empty(); }));
  EXPECT_EQ(t.notifications.shown().size(), 1u);
  EXPECT_EQ(t.notifications.shown()[0].body, "List a folder: ~");
  stop_computer_loop(*t.app.computer);
  t.runtime.wait_idle();
}

}  // namespace
}  // namespace kelvo::computer
