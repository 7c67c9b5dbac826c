#include "voice/meetings.h"

#include <gtest/gtest.h>

namespace kelvo::voice {
namespace {

std::string text(const MeetingState& s) { return to_json(s).dump(); }

TEST(MeetingState, InitialJson) {
  EXPECT_EQ(
      text(MeetingState{}),
      R"({"active":false,"saving":false,"title":null,"started_ms":null,"system_audio":false,"error":null})");
  Meetings meetings;
  EXPECT_FALSE(is_recording(meetings));
}

TEST(MeetingState, EditTable) {
  const MeetingState recording{true, false, "Standup", 1000, true, std::nullopt};
  const MeetingState saving{false, true, "Standup", 1000, true, "old"};
  struct Case {
    const char* name;
    MeetingState before;
    MeetingEdit edit;
    MeetingState after;
  };
  const Case cases[] = {
      {"started replaces everything",
       saving,
       edit::Started{"Retro", false},
       {true, false, "Retro", 42, false, std::nullopt}},
      {"stopped keeps title, time, source and error",
       {true, false, "Standup", 1000, true, "e"},
       edit::Stopped{},
       {false, true, "Standup", 1000, true, "e"}},
      {"finished without error clears it",
       saving,
       edit::Finished{},
       {false, false, "Standup", 1000, true, std::nullopt}},
      {"finished with error",
       saving,
       edit::Finished{"Couldn't"},
       {false, false, "Standup", 1000, true, "Couldn't"}},
      {"failed during saving keeps saving",
       saving,
       edit::Failed{"busy"},
       {false, true, "Standup", 1000, true, "busy"}},
      {"failed while recording",
       recording,
       edit::Failed{"x"},
       {true, false, "Standup", 1000, true, "x"}},
  };
  for (const Case& c : cases) {
    MeetingState s = c.before;
    apply_meeting_edit(s, c.edit, 42);
    EXPECT_EQ(s, c.after) << c.name;
  }
  EXPECT_EQ(
      text({false, true, "A \"b\"", 1700000000123, true, "e"}),
      R"({"active":false,"saving":true,"title":"A \"b\"","started_ms":1700000000123,"system_audio":true,"error":"e"})");
}

TEST(MeetingState, UnixMilliseconds) {
  using namespace std::chrono;
  EXPECT_EQ(unix_ms(system_clock::time_point(microseconds(1'700'000'000'123'999))),
            1'700'000'000'123u);
  EXPECT_EQ(unix_ms(system_clock::time_point(milliseconds(-5))), 0u);
  EXPECT_EQ(unix_ms(system_clock::time_point(microseconds(-1))), 0u);
}

}  // namespace
}  // namespace kelvo::voice
