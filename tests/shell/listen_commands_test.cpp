// start_listening and mic_test: what the mic button and the settings sheet send the voice thread.
#include <gtest/gtest.h>

#include "shell/commands/bodies.h"
#include "support/tray_fixture.h"

namespace kelvo::shell::commands {
namespace {

using nlohmann::json;

TEST(ListenCommands, StartListeningOnlySignedIn) {
  testing::TrayFixture f;
  auto refused = start_listening(f.app, Args("start_listening", json::object(), "main"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Sign in to Kelvo first.");
  EXPECT_TRUE(f.voice_commands().empty());

  f.sign_in();
  auto r = start_listening(f.app, Args("start_listening", json::object(), "main"));
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(std::get<nlohmann::ordered_json>(*r).is_null());
  auto sent = f.voice_commands();
  ASSERT_EQ(sent.size(), 1U);
  EXPECT_TRUE(std::holds_alternative<voice::command::StartListening>(sent[0]));
}

TEST(ListenCommands, MicTestCarriesItsFlag) {
  testing::TrayFixture f;
  for (bool on : {true, false}) {
    auto r = mic_test(f.app, Args("mic_test", json{{"on", on}}, "main"));
    ASSERT_TRUE(r) << r.error();
    auto sent = f.voice_commands();
    ASSERT_EQ(sent.size(), 1U);
    EXPECT_EQ(std::get<voice::command::MicTest>(sent[0]).on, on);
  }
  EXPECT_FALSE(mic_test(f.app, Args("mic_test", json::object(), "main")));
  EXPECT_FALSE(mic_test(f.app, Args("mic_test", json{{"on", "yes"}}, "main")));
  EXPECT_TRUE(f.voice_commands().empty());
}

TEST(ListenCommands, BothAreInTheTable) {
  for (const char* name : {"start_listening", "mic_test"}) {
    bool found = false;
    for (const auto& c : command_table())
      if (c.name == name) found = std::holds_alternative<Work>(c.body);
    EXPECT_TRUE(found) << name;
  }
}

}  // namespace
}  // namespace kelvo::shell::commands
