#include <gtest/gtest.h>

#include "server/json_text.h"

namespace kelvo::server {
namespace {

TEST(JsonText, ReportsKeysGivenTwiceWithTheirObject) {
  auto parsed = parse_json_text(R"({"a":1,"a":2,"l":[{"k":1},{"k":1,"k":3}],"o":{"x/y":{"z":0,"z":1}}})");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->duplicates, (DuplicateKeys{{"", "a"}, {"/l/1", "k"}, {"/o/x~1y", "z"}}));
  EXPECT_EQ(parsed->value["a"], 2);
  EXPECT_EQ(parsed->value["l"][1]["k"], 3);
  EXPECT_FALSE(parse_strict_json(R"({"a":{"b":1,"b":1}})"));
  EXPECT_TRUE(parse_strict_json(R"({"a":{"b":1},"c":{"b":1}})"));
}

TEST(JsonText, RefusesWhatIsNotExactlyOneValue) {
  for (const char* bad : {"", " ", "\xEF\xBB\xBF{}", "{} {}", "1 x", "[1,]", "{\"a\":1,}", "\"\xFF\""}) {
    EXPECT_FALSE(parse_json_text(bad)) << bad;
    EXPECT_FALSE(parse_json_value(bad)) << bad;
  }
  EXPECT_TRUE(parse_json_value(" \r\n\t[1] \n"));
}

TEST(JsonText, KeepsTheKindsOfNumbers) {
  auto v = parse_json_value(R"([1, -1, 1.0, 1e3, 18446744073709551615, 18446744073709551616])").value();
  EXPECT_TRUE(v[0].is_number_unsigned());
  EXPECT_TRUE(v[1].is_number_integer() && !v[1].is_number_unsigned());
  EXPECT_TRUE(v[2].is_number_float());
  EXPECT_TRUE(v[3].is_number_float());
  EXPECT_TRUE(v[4].is_number_unsigned());
  EXPECT_TRUE(v[5].is_number_float());
}

}  // namespace
}  // namespace kelvo::server
