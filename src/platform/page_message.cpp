#include "platform/page_message.h"

#include "server/json_text.h"

namespace kelvo::platform {

std::optional<PageMessage> read_page_message(std::string_view text) {
  auto read = server::parse_json_value(text);
  if (!read) return std::nullopt;
  nlohmann::json& parsed = *read;
  if (!parsed.is_object() || !parsed.value("cmd", nlohmann::json()).is_string() ||
      !parsed.value("args", nlohmann::json::object()).is_object())
    return std::nullopt;
  return PageMessage{parsed["cmd"].get<std::string>(), parsed.value("args", nlohmann::json::object())};
}

}  // namespace kelvo::platform
