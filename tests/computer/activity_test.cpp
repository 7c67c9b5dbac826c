#include <gtest/gtest.h>

#include "computer/computer.h"
#include "support/server_app.h"

namespace kelvo::computer {
namespace {

TEST(Activity, KeepsTheTenNewestAndChangesTheNewestRecordOfATask) {
  testing::ServerApp app;
  Computer& computer = *app.app.computer;
  for (int i = 1; i <= 11; ++i) {
    push_activity(app.app,
                  ActivityRecord{"t" + std::to_string(i), "system_info", "", "", "waiting", ""});
  }
  push_activity(app.app, ActivityRecord{"t5", "system_info", "", "", "blocked", ""});
  app.host.drain();
  EXPECT_EQ(app.payloads("computer-activity").size(), 12u);

  std::vector<ActivityRecord> list = activity_snapshot(computer);
  ASSERT_EQ(list.size(), 10u);
  EXPECT_EQ(list.front().id, "t5");
  EXPECT_EQ(list[1].id, "t11");
  EXPECT_EQ(list.back().id, "t3");  // t1 and t2 fell off the end

  set_activity_status(computer, "t5", "done");
  set_activity_status(computer, "unknown", "done");
  list = activity_snapshot(computer);
  EXPECT_EQ(list.front().status, "done");
  const auto older =
      std::find_if(list.begin() + 1, list.end(), [](auto& r) { return r.id == "t5"; });
  ASSERT_NE(older, list.end());
  EXPECT_EQ(older->status, "waiting");
  app.host.drain();
  EXPECT_EQ(app.payloads("computer-activity").size(), 12u);  // a status change emits nothing
}

}  // namespace
}  // namespace kelvo::computer
