#include "platform/page_message.h"

#include "base/json_text.h"

namespace kelvo::platform {

std::optional<PageMessage> read_page_message(std::string_view text) {
  auto read = base::parse_json_text(text);
  if (!read) return std::nullopt;
  nlohmann::json& parsed = read->value;
  if (!parsed.is_object() || !parsed.value("cmd", nlohmann::json()).is_string() ||
      !parsed.value("args", nlohmann::json::object()).is_object())
    return std::nullopt;
  PageMessage message{
      parsed["cmd"].get<std::string>(), parsed.value("args", nlohmann::json::object()), {}};
  constexpr std::string_view kArgs = "/args";
  for (const auto& [pointer, key] : read->duplicates)
    if (pointer == kArgs || pointer.starts_with("/args/"))
      message.repeated_keys.emplace(pointer.substr(kArgs.size()), key);
  return message;
}

}  // namespace kelvo::platform
