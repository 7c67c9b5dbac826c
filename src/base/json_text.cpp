#include "base/json_text.h"

#include <string>
#include <vector>

namespace kelvo::base {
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

// Thrown by the parse callback to stop at a container that goes too deep.
struct TooDeep {};

using Event = nlohmann::json::parse_event_t;

// Parses one value, showing `on_event` every parse event. A container nested deeper than
// kMaxJsonDepth stops the parse as it opens, so only its shallow outer part is ever built.
template <typename OnEvent>
std::expected<nlohmann::json, std::string> parse_limited(std::string_view text, OnEvent on_event) {
  if (text.starts_with("\xEF\xBB\xBF"))
    return std::unexpected(std::string("unexpected byte-order mark at the start of the text"));
  auto callback = [&](int depth, Event event, nlohmann::json& parsed) {
    // `depth` counts the containers open around this event.
    if ((event == Event::object_start || event == Event::array_start) &&
        static_cast<std::size_t>(depth) >= kMaxJsonDepth)
      throw TooDeep{};
    on_event(event, parsed);
    return true;
  };
  try {
    return nlohmann::json::parse(text.begin(), text.end(), callback, true, false);
  } catch (const TooDeep&) {
    return std::unexpected("nesting deeper than " + std::to_string(kMaxJsonDepth) + " levels");
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

}  // namespace

std::expected<ParsedJson, std::string> parse_json_text(std::string_view text) {
  std::vector<Frame> frames;
  DuplicateKeys duplicates;
  auto element_done = [&] {
    if (!frames.empty() && frames.back().array) ++frames.back().index;
  };
  auto on_event = [&](Event event, nlohmann::json& parsed) {
    switch (event) {
      case Event::object_start:
        frames.push_back({});
        break;
      case Event::array_start:
        frames.push_back({});
        frames.back().array = true;
        break;
      case Event::object_end:
      case Event::array_end:
        if (!frames.empty()) frames.pop_back();
        element_done();
        break;
      case Event::key: {
        Frame& top = frames.back();
        top.key = parsed.get<std::string>();
        if (!top.keys.insert(top.key).second) duplicates.emplace(pointer_of(frames), top.key);
        break;
      }
      case Event::value:
        element_done();
        break;
    }
  };
  auto value = parse_limited(text, on_event);
  if (!value) return std::unexpected(std::move(value.error()));
  return ParsedJson{std::move(*value), std::move(duplicates)};
}

std::expected<nlohmann::json, std::string> parse_json_value(std::string_view text) {
  return parse_limited(text, [](Event, nlohmann::json&) {});
}

std::expected<nlohmann::json, std::string> parse_strict_json(std::string_view text) {
  auto parsed = parse_json_text(text);
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  // Only the outermost object's keys count: a member's value is its reader's to judge (and a
  // skipped unknown member is not read at all).
  for (const auto& [pointer, key] : parsed->duplicates)
    if (pointer.empty()) return std::unexpected("duplicate field `" + key + "`");
  return std::move(parsed->value);
}

}  // namespace kelvo::base
