#include <gtest/gtest.h>

#include "base/json_text.h"

namespace kelvo::base {
namespace {

TEST(JsonText, ReportsKeysGivenTwiceWithTheirObject) {
  auto parsed =
      parse_json_text(R"({"a":1,"a":2,"l":[{"k":1},{"k":1,"k":3}],"o":{"x/y":{"z":0,"z":1}}})");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->duplicates, (DuplicateKeys{{"", "a"}, {"/l/1", "k"}, {"/o/x~1y", "z"}}));
  EXPECT_EQ(parsed->value["a"], 2);
  EXPECT_EQ(parsed->value["l"][1]["k"], 3);
  // Strict reading refuses keys given twice in the outermost object only: what a value holds
  // inside is its reader's business.
  EXPECT_FALSE(parse_strict_json(R"({"a":{"b":1},"a":2})"));
  EXPECT_TRUE(parse_strict_json(R"({"a":{"b":1,"b":1}})"));
  EXPECT_TRUE(parse_strict_json(R"({"a":[{"b":1,"b":1}],"c":{"b":1}})"));
}

TEST(JsonText, RefusesWhatIsNotExactlyOneValue) {
  for (const char* bad :
       {"", " ", "\xEF\xBB\xBF{}", "{} {}", "1 x", "[1,]", "{\"a\":1,}", "\"\xFF\""}) {
    EXPECT_FALSE(parse_json_text(bad)) << bad;
    EXPECT_FALSE(parse_json_value(bad)) << bad;
  }
  EXPECT_TRUE(parse_json_value(" \r\n\t[1] \n"));
}

TEST(JsonText, KeepsTheKindsOfNumbers) {
  auto v =
      parse_json_value(R"([1, -1, 1.0, 1e3, 18446744073709551615, 18446744073709551616])").value();
  EXPECT_TRUE(v[0].is_number_unsigned());
  EXPECT_TRUE(v[1].is_number_integer() && !v[1].is_number_unsigned());
  EXPECT_TRUE(v[2].is_number_float());
  EXPECT_TRUE(v[3].is_number_float());
  EXPECT_TRUE(v[4].is_number_unsigned());
  EXPECT_TRUE(v[5].is_number_float());
}

// `depth` arrays, or objects and arrays in turn, one inside the other.
std::string nested(std::size_t depth, bool objects = false) {
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) text += objects && i % 2 == 0 ? "{\"k\":" : "[";
  text += "0";
  for (std::size_t i = depth; i-- > 0;) text += objects && i % 2 == 0 ? "}" : "]";
  return text;
}

TEST(JsonText, RefusesNestingBeyondTheLimitInEveryReader) {
  using Parse = bool (*)(std::string_view);
  const std::pair<const char*, Parse> readers[] = {
      {"text", [](std::string_view t) { return parse_json_text(t).has_value(); }},
      {"value", [](std::string_view t) { return parse_json_value(t).has_value(); }},
      {"strict", [](std::string_view t) { return parse_strict_json(t).has_value(); }},
  };
  for (const auto& [name, parse] : readers) {
    for (bool objects : {false, true}) {
      SCOPED_TRACE(std::string(name) + (objects ? " objects" : " arrays"));
      EXPECT_TRUE(parse(nested(kMaxJsonDepth, objects)));
      EXPECT_FALSE(parse(nested(kMaxJsonDepth + 1, objects)));
      EXPECT_FALSE(parse(nested(100'000, objects)));
    }
  }
  // Depth counts open containers, not how many were seen before.
  std::string wide = "[";
  for (int i = 0; i < 1000; ++i) wide += nested(kMaxJsonDepth - 1) + ",";
  wide += "0]";
  EXPECT_TRUE(parse_json_value(wide));
}

}  // namespace
}  // namespace kelvo::base
