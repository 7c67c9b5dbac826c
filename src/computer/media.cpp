#include "computer/media.h"

#include <array>
#include <utility>

#include <fmt/format.h>

#include "computer/pattern.h"
#include "computer/tools/outcome.h"

namespace kelvo::computer {
namespace {

using platform::MediaKey;

struct KeyRow {
  std::string_view action;
  MediaKey key;
  unsigned presses;
  std::string_view label;
};

constexpr std::array<KeyRow, 6> kKeyActions{{
    {"play_pause", MediaKey::PlayPause, 1, "play/pause"},
    {"next", MediaKey::Next, 1, "next track"},
    {"previous", MediaKey::Previous, 1, "previous track"},
    {"volume_up", MediaKey::VolumeUp, 5, "volume up"},
    {"volume_down", MediaKey::VolumeDown, 5, "volume down"},
    {"mute", MediaKey::Mute, 1, "mute"},
}};

constexpr std::string_view kOpenApp = "open_spotify";
constexpr std::string_view kOpenLink = "open_uri";

struct LinkPatterns {
  Pattern item{R"(^spotify:(track|album|playlist|artist|show|episode):[A-Za-z0-9]{22}$)",
               "valid link pattern"};
  Pattern search{R"(^spotify:search:(?:[A-Za-z0-9._~-]|%[0-9A-Fa-f]{2}){1,300}$)",
                 "valid link pattern"};
};

const LinkPatterns& link_patterns() {
  static const LinkPatterns patterns;
  return patterns;
}

std::unexpected<std::string> refused(std::string_view text) {
  return std::unexpected(std::string(text));
}

}  // namespace

bool is_spotify_link(std::string_view text) {
  // The patterns cannot backtrack far; a search that hit the limit anyway is no link.
  const LinkPatterns& patterns = link_patterns();
  return patterns.item.search(text) == PatternMatch::Match ||
         patterns.search.search(text) == PatternMatch::Match;
}

std::expected<MediaAction, std::string> parse_media_args(const nlohmann::json& args) {
  if (!args.is_object()) return refused("Media task arguments must be an object.");
  const auto action_member = args.find("action");
  if (action_member == args.end() || !action_member->is_string())
    return refused("Missing media action.");
  const std::string& action = action_member->get_ref<const std::string&>();
  for (const auto& [key, value] : args.items()) {
    if (key != "action" && !(key == "uri" && action == kOpenLink))
      return refused("Unexpected media task arguments.");
  }
  for (const KeyRow& row : kKeyActions)
    if (row.action == action) return MediaKeyAction{row.key, row.presses, row.label};
  if (action == kOpenApp) return MediaLinkAction{"spotify:", "open Spotify"};
  if (action != kOpenLink) return refused("Unknown media action.");
  const auto uri = args.find("uri");
  const std::string link = uri != args.end() && uri->is_string() ? uri->get<std::string>() : "";
  if (!is_spotify_link(link)) return refused("Only Spotify item or search links can be opened.");
  return MediaLinkAction{link, "open in Spotify"};
}

TaskOutcome run_media_task(platform::MediaControl* media, const nlohmann::json& args) {
  auto action = parse_media_args(args);
  if (!action) return tools::outcome_error(action.error());
  std::string_view label;
  std::expected<void, std::string> done;
  if (const auto* key = std::get_if<MediaKeyAction>(&*action)) {
    label = key->label;
    done = media ? media->press(key->key, key->presses)
                 : std::unexpected(std::string("media control is unavailable"));
    if (!done)
      return tools::outcome_error(
          fmt::format("The desktop didn't accept the media key: {}", done.error()));
  } else {
    const auto& link = std::get<MediaLinkAction>(*action);
    label = link.label;
    done = media ? media->open_uri(link.link)
                 : std::unexpected(std::string("no link handler is available"));
    if (!done) return tools::outcome_error(fmt::format("Couldn't open Spotify: {}", done.error()));
  }
  TaskOutcome outcome;
  outcome.output = fmt::format("Done: {}", label);
  outcome.ok = true;
  return outcome;
}

}  // namespace kelvo::computer
