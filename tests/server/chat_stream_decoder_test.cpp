#include <gtest/gtest.h>

#include "server/chat_stream.h"

namespace kelvo::server {
namespace {

using Events = std::expected<std::vector<nlohmann::json>, ApiError>;

// Feeds `body` in pieces of `size` bytes, collecting every event until the first error.
Events feed(std::string_view body, std::size_t size) {
  ChatStreamDecoder decoder;
  std::vector<nlohmann::json> all;
  for (std::size_t at = 0; at < body.size(); at += size) {
    auto events = decode_stream_chunk(decoder, body.substr(at, size));
    if (!events) return events;
    all.insert(all.end(), events->begin(), events->end());
  }
  return all;
}

std::vector<nlohmann::json> values(std::initializer_list<const char*> texts) {
  std::vector<nlohmann::json> out;
  for (const char* t : texts) out.push_back(nlohmann::json::parse(t));
  return out;
}

TEST(ChatStreamDecoder, EverySplitGivesTheSameEvents) {
  const std::string body =
      "event: text\r\ndata: {\"type\":\"text\",\"delta\":\"h\\u00e9\"}\r\n\r\n"
      ": comment\n\n"
      "data:\t \t[1,\ndata: 2]\n\n"
      "id: 7\nretry: 5\ndata\n\n"
      "data: \"\xC3\xA9\"\r\n\r\n"
      "data:{\"type\":\"done\",\"reply\":\"r\"}\n\n";
  const auto expected = values(
      {R"({"type":"text","delta":"hé"})", "[1,2]", R"("é")", R"({"type":"done","reply":"r"})"});
  ASSERT_EQ(feed(body, body.size()), Events(expected));
  for (std::size_t cut = 1; cut < body.size(); ++cut) {
    ChatStreamDecoder decoder;
    auto first = decode_stream_chunk(decoder, std::string_view(body).substr(0, cut));
    auto second = decode_stream_chunk(decoder, std::string_view(body).substr(cut));
    ASSERT_TRUE(first && second) << cut;
    first->insert(first->end(), second->begin(), second->end());
    EXPECT_EQ(*first, expected) << "split at " << cut;
  }
  EXPECT_EQ(feed(body, 1), Events(expected));
}

TEST(ChatStreamDecoder, FailuresEndTheChunk) {
  const struct {
    std::string body;
    std::string detail;
  } cases[] = {
      {"data: {\"a\":1}\n\ndata: [oops]\n\n", "Invalid stream event"},
      {"data:\ndata:\n\n", "Invalid stream event"},
      {"data: 1 2\n\n", "Invalid stream event"},
      {"data: \"\xFF\"\n\n", "Invalid stream encoding"},
      {"data: \"\xEF\xBB\xBF\"x\n\n", "Invalid stream event"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(feed(c.body, c.body.size()), std::unexpected(ApiError::network(c.detail))) << c.body;
}

TEST(ChatStreamDecoder, KeepsAnUnfinishedEventAndSkipsEmptyOnes) {
  ChatStreamDecoder decoder;
  EXPECT_EQ(decode_stream_chunk(decoder, "data:\n\nevent: x\n\ndata: 1\r\n"),
            Events(std::vector<nlohmann::json>{}));
  EXPECT_EQ(decoder.buffer, "data: 1\r\n");
  EXPECT_EQ(decode_stream_chunk(decoder, "\r"), Events(std::vector<nlohmann::json>{}));
  EXPECT_EQ(decode_stream_chunk(decoder, "\n"), Events(values({"1"})));
  EXPECT_TRUE(decoder.buffer.empty());
  // A lone carriage return is no line end.
  EXPECT_EQ(feed("data: 1\r\rdata: 2\n\n", 3),
            std::unexpected(ApiError::network("Invalid stream event")));
}

TEST(ChatStreamDecoder, AcceptsExactlyEightMillionBytes) {
  const std::string event = "data: 0\n\n";
  std::string body(kMaxStreamBytes - event.size(), ':');
  body[body.size() - 2] = '\n';
  body[body.size() - 1] = '\n';
  body += event;
  ASSERT_EQ(body.size(), 8'000'000u);
  EXPECT_EQ(feed(body, 65'536), Events(values({"0"})));
  body += "\n";
  EXPECT_EQ(feed(body, 65'536),
            std::unexpected(ApiError::refusal("Reply stream is too large.", 413)));
}

TEST(StripDataPrefix, OnlyLowerCaseDataWithAColon) {
  EXPECT_EQ(strip_data_prefix("data: \t\xE3\x80\x80x "), "x ");
  EXPECT_EQ(strip_data_prefix("data:"), "");
  EXPECT_EQ(strip_data_prefix("Data: x"), std::nullopt);
  EXPECT_EQ(strip_data_prefix(" data: x"), std::nullopt);
  EXPECT_EQ(strip_data_prefix("data"), std::nullopt);
}

}  // namespace
}  // namespace kelvo::server
