#include "computer/device.h"

#include <gtest/gtest.h>

#include "app/app_state.h"
#include "support/agent_server.h"
#include "support/log_capture.h"
#include "support/server_app.h"

namespace kelvo::computer {
namespace {

using testing::Reply;

TEST(DeviceKey, StoredKeysOfThirtyTwoBytesStandShorterOnesAreReplaced) {
  testing::ServerApp app;
  const std::string exact(32, '!');
  const std::string two_byte_chars = [] {
    std::string s;
    for (int i = 0; i < 16; ++i) s += "\xc3\xa9";
    return s;
  }();
  for (const std::string& kept : {exact, two_byte_chars}) {
    app::save_device_key(*app.app.state, kept);
    EXPECT_EQ(ensure_device_key(app.app), kept);
  }
  app::save_device_key(*app.app.state, std::string(31, 'x'));
  const std::optional<std::string> made = ensure_device_key(app.app);
  ASSERT_TRUE(made);
  EXPECT_EQ(made->size(), 64u);
  EXPECT_EQ(made->find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(app::prefs_snapshot(*app.app.state).device_key, made);
  EXPECT_EQ(ensure_device_key(app.app), made);
  app::save_device_key(*app.app.state, "");
  EXPECT_NE(ensure_device_key(app.app), made);  // fresh random bytes each time one is made
}

TEST(CheckInBody, OsReleaseTexts) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\nPRETTY_NAME=\"Debian GNU/Linux 12 "
       "(bookworm)\"\n",
       "Debian GNU/Linux 12 (bookworm)"},
      {"NAME=Fedora\nVERSION_ID=40\n", "Fedora 40"},
      {"NAME='Arch Linux'\n", "Arch Linux"},
      {"# PRETTY_NAME=\"nope\"\nPRETTY_NAME=\"A \\\"quoted\\\" name\"\n", "A \"quoted\" name"},
      {"", ""},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(os_version_from(text), expected) << text;
}

TEST(CheckInBody, DataAccessNeedsBothSwitches) {
  testing::ServerApp app;
  struct Case {
    bool computer, data, sent_computer, sent_data;
  };
  for (const Case& c : {Case{false, true, false, false}, Case{true, false, true, false},
                        Case{true, true, true, true}}) {
    app::apply_prefs_update(
        *app.app.state, server::PrefsUpdate{.computer_access = c.computer, .data_access = c.data});
    const server::DeviceCheckIn body = check_in_body(app.app, "k");
    EXPECT_EQ(body.computer_access, c.sent_computer);
    EXPECT_EQ(body.data_access, c.sent_data);
  }
}

TEST(ReportTask, BodiesPathsAndResults) {
  testing::AgentServer server;
  int status = 200;
  server.otherwise([&](const testing::RecordedRequest&) { return Reply::json("{}", status); });
  const server::ApiClient client = server::new_api_client(server.url(), "token");
  TaskOutcome failed{"out", "It broke.", -1, nlohmann::json{{"b", 1}, {"a", 2}}, false};
  TaskOutcome bare{"", "", std::nullopt, std::nullopt, true};
  struct Case {
    const TaskOutcome* outcome;
    std::optional<std::string> error;
    std::string body;
  };
  const std::vector<Case> cases = {
      {nullptr, std::nullopt, R"({"device_key":"k","status":"s"})"},
      {nullptr, "Not allowed.", R"({"device_key":"k","error":"Not allowed.","status":"s"})"},
      {&failed, std::nullopt,
       R"({"data":{"a":2,"b":1},"device_key":"k","error":"It broke.","exit_code":-1,"output":"out","status":"s"})"},
      {&failed, "Other.",
       R"({"data":{"a":2,"b":1},"device_key":"k","error":"Other.","exit_code":-1,"output":"out","status":"s"})"},
      {&bare, std::nullopt,
       R"({"data":null,"device_key":"k","exit_code":null,"output":"","status":"s"})"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(report_task(client, "k", "t/1", "s", c.outcome, c.error));
    EXPECT_EQ(server.requests().back().body, c.body);
    EXPECT_EQ(server.requests().back().target, "/desktop/tasks/t%2F1");
  }
  auto& log = testing::LogCapture::instance();
  log.clear();
  status = 409;
  EXPECT_FALSE(report_task(client, "k", "t1", "done", nullptr, std::nullopt));
  EXPECT_TRUE(log.records().empty());
  status = 401;
  EXPECT_TRUE(report_task(client, "k", "t1", "done", nullptr, std::nullopt));
  EXPECT_TRUE(
      log.contains(log::Level::Warn, log::kComputer,
                   "report task t1 (done): Your Kelvo session has ended. Please sign in again."));
  status = 500;
  EXPECT_TRUE(report_task(client, "k", "t1", "running", nullptr, std::nullopt));
}

}  // namespace
}  // namespace kelvo::computer
