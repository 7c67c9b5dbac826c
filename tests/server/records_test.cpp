// Each record: input text -> record or failure -> written bytes.
#include <gtest/gtest.h>

#include "server/records/account.h"
#include "server/records/chat.h"
#include "server/records/notice.h"

namespace kelvo::server {
namespace {

struct Case {
  std::string input;
  std::optional<std::string> written;  // none: the read fails
};

// Reads each input; a record that reads is written back and must read again as itself.
template <typename T>
void check(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    auto record = read_record_text<T>(c.input);
    if (!c.written) {
      EXPECT_FALSE(record);
      continue;
    }
    ASSERT_TRUE(record) << record.error();
    const std::string written = write_record_text(*record);
    EXPECT_EQ(written, *c.written);
    EXPECT_EQ(read_record_text<T>(written), record);
  }
}

const std::string kAction =
    R"({"action_id":"a","tool_name":"t","summary":"","title":"","lines":[],"details":""})";

TEST(Records, ChatReply) {
  check<ChatReply>({
      {R"({"reply":"hi"})", R"({"reply":"hi","conversation_id":null,"pending_action":null})"},
      {R"( {"saved":[],"reply":"hi","type":"done","x":{"y":[1,{}]},"x":2} )",
       R"({"reply":"hi","conversation_id":null,"pending_action":null,"saved":[]})"},
      {R"({"reply":"hi","saved":null})",
       R"({"reply":"hi","conversation_id":null,"pending_action":null})"},
      {R"({"reply":"hi","saved":[{"title":"a"},{"id":3,"title":"b"},{"id":{"z":1,"a":2},"title":"c"},["s","d"]]})",
       R"({"reply":"hi","conversation_id":null,"pending_action":null,"saved":[{"id":null,"title":"a"},)"
       R"({"id":3,"title":"b"},{"id":{"a":2,"z":1},"title":"c"},{"id":"s","title":"d"}]})"},
      {R"({"reply":"hi","pending_action":{"action_id":"a","tool_name":"t"}})",
       R"({"reply":"hi","conversation_id":null,"pending_action":)" + kAction + "}"},
      {R"({"reply":"hi","pending_action":["a","t","s","T",[["k","v"]],"d"],"conversation_id":"c"})",
       R"({"reply":"hi","conversation_id":"c","pending_action":{"action_id":"a","tool_name":"t","summary":"s",)"
       R"("title":"T","lines":[["k","v"]],"details":"d"}})"},
      {R"(["hi",null,null])", R"({"reply":"hi","conversation_id":null,"pending_action":null})"},
      {R"(["hi",null,null,[]])",
       R"({"reply":"hi","conversation_id":null,"pending_action":null,"saved":[]})"},
      {R"({"reply":"a\u00e9\n\"","conversation_id":""})",
       "{\"reply\":\"a\xC3\xA9\\n\\\"\",\"conversation_id\":\"\",\"pending_action\":null}"},
      {R"(["hi",null])", std::nullopt},
      {R"(["hi",null,null,[],1])", std::nullopt},
      {R"({"reply":"a","reply":"b"})", std::nullopt},
      {R"({"reply":"a","pending_action":{"action_id":"a","action_id":"b","tool_name":"t"}})",
       std::nullopt},
      {R"({"reply":null})", std::nullopt},
      {R"({"conversation_id":"c"})", std::nullopt},
      {R"({"reply":"hi","pending_action":{"action_id":"a","tool_name":"t","summary":null}})",
       std::nullopt},
      {R"({"reply":"hi","pending_action":{"tool_name":"t"}})", std::nullopt},
      {R"({"reply":"hi","pending_action":"a"})", std::nullopt},
      {R"({"reply":"hi","saved":[{"id":1}]})", std::nullopt},
      {R"({"reply":"hi"} {})", std::nullopt},
      {R"({"reply":"hi"}x)", std::nullopt},
      {"\xEF\xBB\xBF{\"reply\":\"hi\"}", std::nullopt},
      {R"("hi")", std::nullopt},
      {"", std::nullopt},
  });
}

TEST(Records, ChatReplyFromAValueKeepsTheLaterKey) {
  auto parsed = base::parse_json_text(R"({"type":"done","reply":"a","reply":"b"})");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(read_record<ChatReply>(parsed->value)->reply, "b");
}

TEST(Records, ConfirmReply) {
  check<ConfirmReply>({
      {R"({"executed":true,"result":"ok"})",
       R"({"executed":true,"result":"ok","pending_action":null})"},
      {R"([false,"r"])", R"({"executed":false,"result":"r","pending_action":null})"},
      {R"([false,"r",["a","t"]])",
       R"({"executed":false,"result":"r","pending_action":)" + kAction + "}"},
      {R"({"executed":"true","result":"ok"})", std::nullopt},
      {R"({"executed":1,"result":"ok"})", std::nullopt},
      {R"([false])", std::nullopt},
  });
}

TEST(Records, AttachmentsFromTheirValue) {
  auto list = read_record<std::vector<Attachment>>(
      nlohmann::json::parse(R"([{"name":"a","mime":"m","data_b64":"AA=="},["b","n","AQ=="]])"));
  ASSERT_TRUE(list);
  EXPECT_EQ(*list, (std::vector<Attachment>{{"a", "m", "AA=="}, {"b", "n", "AQ=="}}));
  EXPECT_EQ(write_record_value((*list)[0]).dump(), R"({"data_b64":"AA==","mime":"m","name":"a"})");
  for (const char* bad :
       {R"([{"name":"a","data_b64":"x"}])", R"([{"name":"a","mime":"m","data_b64":1}])",
        R"([["a","m"]])", R"({"name":"a","mime":"m","data_b64":"x"})"})
    EXPECT_FALSE(read_record<std::vector<Attachment>>(nlohmann::json::parse(bad))) << bad;
}

TEST(Records, VoiceTurn) {
  auto turn = read_record_text<VoiceTurn>(R"({"transcript":"t","reply":"r","audio_b64":"QQ=="})");
  ASSERT_TRUE(turn);
  EXPECT_FALSE(turn->end_conversation);
  EXPECT_FALSE(turn->sleep);
  turn->audio_b64.reset();
  turn->pending_action = PendingAction{"a", "t", "", "", {}, ""};
  nlohmann::json payload = write_record_value(*turn);
  payload["request_id"] = "q";
  EXPECT_EQ(
      payload.dump(),
      R"({"audio_b64":null,"conversation_id":null,"end_conversation":false,"pending_action":{"action_id":"a",)"
      R"("details":"","lines":[],"summary":"","title":"","tool_name":"t"},"reply":"r","request_id":"q",)"
      R"("sleep":false,"transcript":"t"})");
  EXPECT_TRUE(read_record_text<VoiceTurn>(R"(["t","r",null,null,null])"));
  EXPECT_TRUE(read_record_text<VoiceTurn>(R"(["t","r",null,null,null,true,true])"));
  EXPECT_FALSE(read_record_text<VoiceTurn>(R"(["t","r",null,null])"));
  EXPECT_FALSE(read_record_text<VoiceTurn>(R"({"transcript":"t","reply":"r","sleep":null})"));
}

TEST(Records, Notice) {
  const std::string base =
      R"("id":"n","kind":"news_alert","title":"T","text":"x","at":"2026-01-01T00:00:00Z")";
  check<Notice>({
      {"{" + base + "}", "{" + base + R"(,"speak":false,"impact":0})"},
      {"{" + base + R"(,"prompt":null,"url":"u","impact":-3,"speak":true})",
       "{" + base + R"(,"speak":true,"impact":-3,"url":"u"})"},
      {"{" + base + R"(,"prompt":""})", "{" + base + R"(,"prompt":"","speak":false,"impact":0})"},
      {R"(["n","k","T","x","a","p",true,9223372036854775807,"u"])",
       R"({"id":"n","kind":"k","title":"T","text":"x","at":"a","prompt":"p","speak":true,"impact":9223372036854775807,"url":"u"})"},
      {R"(["n","k","T","x","a"])",
       R"({"id":"n","kind":"k","title":"T","text":"x","at":"a","speak":false,"impact":0})"},
      {"{" + base + R"(,"impact":2.5})", std::nullopt},
      {"{" + base + R"(,"impact":1e2})", std::nullopt},
      {"{" + base + R"(,"impact":1.0})", std::nullopt},
      {"{" + base + R"(,"impact":9223372036854775808})", std::nullopt},
      {"{" + base + R"(,"speak":0})", std::nullopt},
      {R"(["n","k","T","x"])", std::nullopt},
  });
  EXPECT_EQ(read_record_text<std::vector<Notice>>("[]")->size(), 0u);
  EXPECT_FALSE(read_record_text<std::vector<Notice>>("[{" + base + "},{\"id\":\"n\"}]"));
}

TEST(Records, Languages) {
  check<Languages>({
      {R"({"options":["en","de"],"languages":["de"],"max":3})",
       R"({"languages":["de"],"options":["en","de"],"max":3})"},
      {R"([[],[],0])", R"({"languages":[],"options":[],"max":0})"},
      {R"({"languages":[],"options":[],"max":18446744073709551615})",
       R"({"languages":[],"options":[],"max":18446744073709551615})"},
      {R"({"languages":[],"options":[],"max":-1})", std::nullopt},
      {R"({"languages":[],"options":[],"max":3.0})", std::nullopt},
      {R"({"languages":null,"options":[],"max":3})", std::nullopt},
      {R"({"languages":[1],"options":[],"max":3})", std::nullopt},
  });
}

// The records that are not written on their way: their reading, and the general writer's
// round trip.
TEST(Records, AccountAndDeviceRecords) {
  check<Announcement>({
      {R"({"text":"t"})", R"({"text":"t","conversation_id":null})"},
      {R"(["t","c"])", R"({"text":"t","conversation_id":"c"})"},
      {R"(["t"])", std::nullopt},
  });
  check<Started>({{R"({"id":"m","title":"T"})", R"({"id":"m","title":"T"})"},
                  {R"({"id":1,"title":"T"})", std::nullopt}});
  check<DeviceInfo>({
      {R"({"id":"d"})",
       R"({"id":"d","name":"","platform":"","computer_access":false,"data_access":false,"online":false})"},
      {R"(["d","n","linux",true])",
       R"({"id":"d","name":"n","platform":"linux","computer_access":true,"data_access":false,"online":false})"},
      {R"([])", std::nullopt},
  });
  check<TasksReply>({
      {R"({})", R"({"tasks":[]})"},
      {R"([])", R"({"tasks":[]})"},
      {R"({"tasks":[{"id":"t","kind":"k","created_at":5}]})",
       R"({"tasks":[{"id":"t","kind":"k","args":null,"reason":"","created_at":5.0}]})"},
      {R"({"tasks":[["t","k",{"b":1,"a":[null]},"why",1.5]]})",
       R"({"tasks":[{"id":"t","kind":"k","args":{"a":[null],"b":1},"reason":"why","created_at":1.5}]})"},
      {R"({"tasks":null})", std::nullopt},
      {R"([{"id":"t","kind":"k"}])", std::nullopt},
      {R"({"tasks":[{"id":"t","kind":"k","created_at":"5"}]})", std::nullopt},
  });
  check<TokenReply>({{R"({"token":""})", R"({"token":""})"},
                     {R"({"token":null})", std::nullopt},
                     {R"([])", std::nullopt}});
  check<DesktopConfig>({
      {R"({})", R"({"agent_name":null,"user_name":null})"},
      {R"({"agent_name":null,"user_name":null})", R"({"agent_name":null,"user_name":null})"},
      {R"(["Nova"])", R"({"agent_name":"Nova","user_name":null})"},
      {R"({"agent_name":5})", std::nullopt},
  });
}

}  // namespace
}  // namespace kelvo::server
