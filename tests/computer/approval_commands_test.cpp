#include <gtest/gtest.h>

#include "support/test_app.h"

namespace kelvo::computer {
namespace {

using nlohmann::json;

TEST(ApprovalCommands, OnlyTheWaitingTaskIsAnswered) {
  testing::TestApp t;
  ASSERT_FALSE(t.setup());
  auto [reply, wait] = approval_channel();
  t.app.computer->pending_approval.set(PendingApproval{1, "task-1", std::move(reply)});
  auto waiting = [&] {
    return t.app.computer->pending_approval.with([](auto& pending) { return pending.has_value(); });
  };

  ASSERT_TRUE(t.host.invoke("approve_task", json{{"id", "task-2"}}));
  EXPECT_TRUE(waiting());
  ASSERT_TRUE(t.host.invoke("deny_task", json{{"id", "task-1"}}));
  EXPECT_FALSE(waiting());
  ASSERT_TRUE(t.host.invoke("approve_task", json{{"id", "task-1"}}));  // nothing waits any more
  EXPECT_EQ(wait.wait_until(std::chrono::steady_clock::now()), std::optional<bool>(false));

  auto missing = t.host.invoke("approve_task", json::object());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(),
            "invalid args `id` for command `approve_task`: command approve_task missing required key id");
}

TEST(ApprovalCommands, ActivityAndMeetingStateAsThePagesGetThem) {
  testing::TestApp t;
  ASSERT_FALSE(t.setup());
  t.app.computer->activity.set({ActivityRecord{"1", "read_file", "~/a", "why", "done",
                                               "2026-01-01T00:00:00.000000Z"}});
  auto activity = t.host.invoke("computer_activity", json::object());
  ASSERT_TRUE(activity);
  EXPECT_EQ(std::get<nlohmann::ordered_json>(*activity).dump(),
            R"([{"id":"1","kind":"read_file","detail":"~/a","reason":"why","status":"done",)"
            R"("at":"2026-01-01T00:00:00.000000Z"}])");
  auto meeting = t.host.invoke("meeting_state", json::object());
  ASSERT_TRUE(meeting);
  EXPECT_EQ(std::get<nlohmann::ordered_json>(*meeting).dump(),
            R"({"active":false,"saving":false,"title":null,"started_ms":null,"system_audio":false,"error":null})");
}

}  // namespace
}  // namespace kelvo::computer
