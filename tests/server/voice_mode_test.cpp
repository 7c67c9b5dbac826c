#include "server/voice_mode.h"

#include <gtest/gtest.h>

namespace kelvo::voice {
namespace {

using nlohmann::json;

TEST(VoiceMode, NamesRoundTrip) {
  for (server::VoiceMode mode :
       {server::VoiceMode::Push, server::VoiceMode::Wake, server::VoiceMode::Handsfree}) {
    auto read = server::voice_mode_from_json(json(server::voice_mode_name(mode)));
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, mode);
  }
}

TEST(VoiceMode, OnlyTheTwoFormsAreRead) {
  struct Case {
    const char* text;
    std::optional<server::VoiceMode> mode;
    bool unknown_name;
  };
  const Case cases[] = {
      {R"({"wake": null})", server::VoiceMode::Wake, false},
      {R"({"handsfree": null})", server::VoiceMode::Handsfree, false},
      {R"("Push")", std::nullopt, true},
      {R"("hands-free")", std::nullopt, true},
      {R"(" wake")", std::nullopt, true},
      {R"({"Wake": null})", std::nullopt, true},
      {R"({"wake": 1})", std::nullopt, false},
      {R"({"wake": null, "push": null})", std::nullopt, false},
      {R"({})", std::nullopt, false},
      {R"(null)", std::nullopt, false},
      {R"(0)", std::nullopt, false},
      {R"(["push"])", std::nullopt, false},
  };
  for (const auto& c : cases) {
    auto read = server::voice_mode_from_json(json::parse(c.text));
    if (c.mode) {
      ASSERT_TRUE(read) << c.text;
      EXPECT_EQ(*read, *c.mode) << c.text;
      continue;
    }
    ASSERT_FALSE(read) << c.text;
    EXPECT_EQ(read.error().unknown_name, c.unknown_name) << c.text;
  }
  EXPECT_EQ(server::voice_mode_from_json(json("Push")).error().text,
            "unknown variant `Push`, expected one of `push`, `wake`, `handsfree`");
}

}  // namespace
}  // namespace kelvo::voice
