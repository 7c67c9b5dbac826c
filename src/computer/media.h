#pragma once
// Media tasks: a strict form of arguments (one of eight actions, no other key, only two forms
// of music link), then a media key or a link handed to the desktop.
#include <expected>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "computer/task_outcome.h"
#include "platform/media_control.h"

namespace kelvo::computer {

struct MediaKeyAction {
  platform::MediaKey key;
  unsigned presses;
  std::string_view label;
};
struct MediaLinkAction {
  std::string link;
  std::string_view label;
};
using MediaAction = std::variant<MediaKeyAction, MediaLinkAction>;

// The validated action, or the refusal text for the user.
std::expected<MediaAction, std::string> parse_media_args(const nlohmann::json& args);

// An item link (six kinds, a 22-character id) or a search link (1 to 300 units) of the music
// service, matched against the whole text.
bool is_spotify_link(std::string_view text);

// Validates again, then carries out the action through `media` (none: the action fails).
// Blocking.
TaskOutcome run_media_task(platform::MediaControl* media, const nlohmann::json& args);

}  // namespace kelvo::computer
