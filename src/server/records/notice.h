#pragma once
// A brief or news item.
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "server/records/record_io.h"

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

  static constexpr std::string_view kName = "Notice";
  static constexpr auto fields() {
    using K = FieldKind;
    constexpr unsigned tail = kSequenceTail | kOmitWhenNone;
    return std::tuple(
        field("id", &Notice::id, K::Required), field("kind", &Notice::kind, K::Required),
        field("title", &Notice::title, K::Required), field("text", &Notice::text, K::Required),
        field("at", &Notice::at, K::Required), field("prompt", &Notice::prompt, K::Optional, tail),
        field("speak", &Notice::speak, K::Defaulted),
        field("impact", &Notice::impact, K::Defaulted),
        field("url", &Notice::url, K::Optional, tail));
  }
};

}  // namespace kelvo::server
