#pragma once
// A brief or news item.
#include <cstdint>
#include <optional>
#include <string>

namespace kelvo::server {

struct Notice {
  std::string id;
  std::string kind;  // "news_alert" marks a news item
  std::string title;
  std::string text;
  std::string at;  // RFC 3339 date-time
  std::optional<std::string> prompt;
  bool speak = false;
  std::int64_t impact = 0;
  std::optional<std::string> url;
  bool operator==(const Notice&) const = default;
};

}  // namespace kelvo::server
