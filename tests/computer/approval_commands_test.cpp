#include <gtest/gtest.h>

#include <fmt/format.h>

#include "support/test_app.h"

namespace kelvo::computer {
namespace {

using nlohmann::json;

TEST(ApprovalCommands, OnlyTheWaitingRequestIsAnswered) {
  testing::TestApp t;
  ASSERT_FALSE(t.setup());
  auto [reply, wait] = approval_channel();
  const nlohmann::ordered_json shown{
      {"id", "task-1"}, {"token", "token-1"}, {"title", "Read a file"}};
  t.app.computer->pending_approval.set(
      PendingApproval{"token-1", "task-1", std::move(reply), shown});
  auto read = [&] {
    auto answer = t.host.invoke("pending_approval", json::object());
    return answer ? std::get<nlohmann::ordered_json>(*answer).dump() : answer.error();
  };
  EXPECT_EQ(read(), shown.dump());
  auto waiting = [&] {
    return t.app.computer->pending_approval.with([](auto& pending) { return pending.has_value(); });
  };

  ASSERT_TRUE(t.host.invoke("approve_task", json{{"id", "task-2"}, {"token", "token-1"}}));
  ASSERT_TRUE(t.host.invoke("approve_task", json{{"id", "task-1"}, {"token", "token-2"}}));
  ASSERT_TRUE(t.host.invoke("approve_task", json{{"id", "task-1"}, {"token", ""}}));
  EXPECT_TRUE(waiting());
  ASSERT_TRUE(t.host.invoke("deny_task", json{{"id", "task-1"}, {"token", "token-1"}}));
  EXPECT_FALSE(waiting());
  EXPECT_EQ(read(), "null");
  // Nothing waits any more.
  ASSERT_TRUE(t.host.invoke("approve_task", json{{"id", "task-1"}, {"token", "token-1"}}));
  EXPECT_EQ(wait.wait_until(std::chrono::steady_clock::now()), std::optional<bool>(false));

  auto missing = t.host.invoke("approve_task", json::object());
  ASSERT_FALSE(missing);
  EXPECT_EQ(
      missing.error(),
      "invalid args `id` for command `approve_task`: command approve_task missing required key id");
  for (const char* command : {"approve_task", "deny_task"}) {
    auto without_token = t.host.invoke(command, json{{"id", "task-1"}});
    ASSERT_FALSE(without_token);
    EXPECT_EQ(without_token.error(),
              fmt::format("invalid args `token` for command `{0}`: command {0} missing required "
                          "key token",
                          command));
  }
}

TEST(ApprovalCommands, ActivityAndMeetingStateAsThePagesGetThem) {
  testing::TestApp t;
  ASSERT_FALSE(t.setup());
  t.app.computer->activity.set(
      {ActivityRecord{"1", "read_file", "~/a", "why", "done", "2026-01-01T00:00:00.000000Z"}});
  auto activity = t.host.invoke("computer_activity", json::object());
  ASSERT_TRUE(activity);
  EXPECT_EQ(std::get<nlohmann::ordered_json>(*activity).dump(),
            R"([{"id":"1","kind":"read_file","detail":"~/a","reason":"why","status":"done",)"
            R"("at":"2026-01-01T00:00:00.000000Z"}])");
  auto meeting = t.host.invoke("meeting_state", json::object());
  ASSERT_TRUE(meeting);
  EXPECT_EQ(
      std::get<nlohmann::ordered_json>(*meeting).dump(),
      R"({"active":false,"saving":false,"title":null,"started_ms":null,"system_audio":false,"error":null})");
}

}  // namespace
}  // namespace kelvo::computer
