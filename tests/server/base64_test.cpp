#include "server/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace kelvo::server {
namespace {

std::optional<std::string> decoded(std::string_view text, std::string_view skipped = {}) {
  auto bytes = decode_base64(text, skipped);
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

TEST(Base64, WholePaddedStandardBase64Only) {
  struct Case {
    std::string_view text;
    std::optional<std::string> bytes;
  };
  const Case cases[] = {
      {"SGk=", "Hi"},
      {"SGVsbG8=", "Hello"},
      {"/+8=", "\xff\xef"},
      {"", ""},
      {"SGk", std::nullopt},       // padding missing
      {"SGk==", std::nullopt},     // too much padding
      {"SGk=SGk=", std::nullopt},  // text after the padding
      {"SGk=x", std::nullopt},
      {"_-8=", std::nullopt},  // the URL alphabet
      {"S Gk=", std::nullopt},
      {"SGk=\n", std::nullopt},  // nothing is skipped unless asked
  };
  for (const Case& c : cases) EXPECT_EQ(decoded(c.text), c.bytes) << c.text;
}

TEST(Base64, SkippedCharactersMayStandAnywhere) {
  EXPECT_EQ(decoded("SG\r\nk=\r\n", "\r\n"), "Hi");
  EXPECT_EQ(decoded("\nSGVs\nbG8=", "\r\n"), "Hello");
  EXPECT_EQ(decoded("SG k=", "\r\n"), std::nullopt);
  EXPECT_EQ(decoded("SGk\n", "\r\n"), std::nullopt);
}

}  // namespace
}  // namespace kelvo::server
