#include "server/json_text.h"

#include <vector>

namespace kelvo::server {
namespace {

// One open object or array while parsing.
struct Frame {
  bool array = false;
  std::size_t index = 0;  // of the element being read, in an array
  std::string key;        // of the member being read, in an object
  std::set<std::string> keys;
};

std::string pointer_of(const std::vector<Frame>& frames) {
  nlohmann::json::json_pointer pointer;
  for (std::size_t i = 0; i + 1 < frames.size(); ++i) {
    if (frames[i].array)
      pointer /= frames[i].index;
    else
      pointer /= frames[i].key;
  }
  return pointer.to_string();
}

}  // namespace

std::expected<ParsedJson, std::string> parse_json_text(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF"))
    return std::unexpected(std::string("unexpected byte-order mark at the start of the text"));

  std::vector<Frame> frames;
  DuplicateKeys duplicates;
  auto element_done = [&] {
    if (!frames.empty() && frames.back().array) ++frames.back().index;
  };
  auto on_event = [&](int /*depth*/, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
    using E = nlohmann::json::parse_event_t;
    switch (event) {
      case E::object_start: frames.push_back({}); break;
      case E::array_start:
        frames.push_back({});
        frames.back().array = true;
        break;
      case E::object_end:
      case E::array_end:
        if (!frames.empty()) frames.pop_back();
        element_done();
        break;
      case E::key: {
        Frame& top = frames.back();
        top.key = parsed.get<std::string>();
        if (!top.keys.insert(top.key).second) duplicates.emplace(pointer_of(frames), top.key);
        break;
      }
      case E::value: element_done(); break;
    }
    return true;
  };
  try {
    ParsedJson parsed{nlohmann::json::parse(text.begin(), text.end(), on_event, true, false), {}};
    parsed.duplicates = std::move(duplicates);
    return parsed;
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

std::expected<nlohmann::json, std::string> parse_json_value(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF"))
    return std::unexpected(std::string("unexpected byte-order mark at the start of the text"));
  try {
    return nlohmann::json::parse(text.begin(), text.end(), nullptr, true, false);
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

std::expected<nlohmann::json, std::string> parse_strict_json(std::string_view text) {
  auto parsed = parse_json_text(text);
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  if (!parsed->duplicates.empty())
    return std::unexpected("duplicate field `" + parsed->duplicates.begin()->second + "`");
  return std::move(parsed->value);
}

}  // namespace kelvo::server
