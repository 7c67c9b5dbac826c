#include <gtest/gtest.h>

#include "server/api/endpoints.h"
#include "server/api/path_segment.h"

namespace kelvo::server {
namespace {

TEST(PathSegment, EncodesEveryByteButTheUnreservedOnes) {
  const struct {
    std::string id;
    std::string encoded;
  } cases[] = {
      {"abc-DEF_1.2~", "abc-DEF_1.2~"}, {"a/b", "a%2Fb"},       {"../x", "..%2Fx"},
      {"a b?c#d%", "a%20b%3Fc%23d%25"}, {"\xC3\xA9", "%C3%A9"}, {"...", "..."},
  };
  for (const auto& c : cases) EXPECT_EQ(path_segment(c.id).value(), c.encoded) << c.id;
  for (const char* refused : {"", ".", ".."}) EXPECT_FALSE(path_segment(refused)) << refused;
  EXPECT_EQ(query_value("2026-01-01T10:00:00+01:00 x"), "2026-01-01T10%3A00%3A00%2B01%3A00+x");
}

TEST(CheckChatExtras, LimitsCountsThenChecksEachLink) {
  const std::vector<std::string> five(5, "https://a.example/x");
  const struct {
    std::size_t attachments;
    std::vector<std::string> links;
    std::optional<std::string> refusal;
  } cases[] = {
      {5, five, std::nullopt},
      {6, std::vector<std::string>(6, "nope"), "You can attach up to 5 files to a message."},
      {0, std::vector<std::string>(6, "https://a.example"),
       "You can add up to 5 links to a message."},
      {0, {"HTTP://A.EXAMPLE", "  http://b.example/p?q  "}, std::nullopt},
      {0,
       {"https://a.example", "a.example"},
       "Links must be web addresses starting with http:// or https://."},
      {0, {"mailto:x@a.example"}, "Links must be web addresses starting with http:// or https://."},
      {0, {"ftp://a.example/f"}, "Links must be web addresses starting with http:// or https://."},
      {0,
       {"javascript:alert(1)"},
       "Links must be web addresses starting with http:// or https://."},
  };
  for (const auto& c : cases) EXPECT_EQ(check_chat_extras(c.attachments, c.links), c.refusal);
}

TEST(ChatRequestBody, LeavesOutEmptyListsAndAlwaysHasTheConversation) {
  EXPECT_EQ(chat_request_body("hi", std::nullopt, {}, {}).dump(),
            R"({"conversation_id":null,"message":"hi"})");
  EXPECT_EQ(chat_request_body("hi", "c1", {{"a.txt", "text/plain", "eA=="}}, {"https://a.example"})
                .dump(),
            R"({"attachments":[{"data_b64":"eA==","mime":"text/plain","name":"a.txt"}],)"
            R"("conversation_id":"c1","links":["https://a.example"],"message":"hi"})");
}

TEST(UserInfoFromConfig, TrimsAndDefaults) {
  EXPECT_EQ(user_info_from_config({" \t", std::nullopt}), (UserInfo{"Kelvo", ""}));
  EXPECT_EQ(user_info_from_config({std::nullopt, " Ann "}), (UserInfo{"Kelvo", "Ann"}));
  EXPECT_EQ(user_info_from_config({" Nova\n", ""}), (UserInfo{"Nova", ""}));
  EXPECT_EQ(write_record_text(UserInfo{"Nova", "Ann"}),
            R"({"agent_name":"Nova","user_name":"Ann"})");
}

}  // namespace
}  // namespace kelvo::server
