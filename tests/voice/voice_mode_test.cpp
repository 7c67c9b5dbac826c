#include "voice/voice_mode.h"

#include <gtest/gtest.h>

namespace kelvo::voice {
namespace {

using nlohmann::json;

TEST(VoiceMode, NamesRoundTrip) {
  for (VoiceMode mode : {VoiceMode::Push, VoiceMode::Wake, VoiceMode::Handsfree}) {
    auto read = voice_mode_from_json(json(voice_mode_name(mode)));
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, mode);
  }
}

TEST(VoiceMode, OnlyTheTwoFormsAreRead) {
  struct Case {
    const char* text;
    std::optional<VoiceMode> mode;
    bool unknown_name;
  };
  const Case cases[] = {
      {R"({"wake": null})", VoiceMode::Wake, false},
      {R"({"handsfree": null})", VoiceMode::Handsfree, false},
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
    auto read = voice_mode_from_json(json::parse(c.text));
    if (c.mode) {
      ASSERT_TRUE(read) << c.text;
      EXPECT_EQ(*read, *c.mode) << c.text;
      continue;
    }
    ASSERT_FALSE(read) << c.text;
    EXPECT_EQ(read.error().unknown_name, c.unknown_name) << c.text;
  }
  EXPECT_EQ(voice_mode_from_json(json("Push")).error().text,
            "unknown variant `Push`, expected one of `push`, `wake`, `handsfree`");
}

}  // namespace
}  // namespace kelvo::voice
