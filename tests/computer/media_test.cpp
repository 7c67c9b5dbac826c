#include "computer/media.h"

#include <gtest/gtest.h>

#include "platform/fake/fake_media_control.h"

namespace kelvo::computer {
namespace {

using nlohmann::json;
using platform::MediaKey;
using platform::fake::FakeMediaControl;

constexpr std::string_view kLinkRefusal = "Only Spotify item or search links can be opened.";

std::string search_units(std::size_t units) {
  std::string query;
  for (std::size_t i = 0; i < units; ++i) query += i % 3 == 0 ? "%2F" : (i % 3 == 1 ? "a" : "~");
  return "spotify:search:" + query;
}

TEST(MediaArgs, StrictFormAndLinks) {
  const std::string id22 = "Z9" + std::string(20, 'q');
  ASSERT_EQ(id22.size(), 22u);
  struct Case {
    json args;
    std::string refusal;  // empty: accepted
  };
  const std::vector<Case> cases = {
      {json::array(), "Media task arguments must be an object."},
      {json("play_pause"), "Media task arguments must be an object."},
      {json::object(), "Missing media action."},
      {json{{"action", 3}}, "Missing media action."},
      {json{{"action", "mute"}, {"uri", "spotify:"}}, "Unexpected media task arguments."},
      {json{{"action", "dance"}, {"volume", 3}}, "Unexpected media task arguments."},
      {json{{"action", "dance"}}, "Unknown media action."},
      {json{{"action", "Play_Pause"}}, "Unknown media action."},
      {json{{"action", " next"}}, "Unknown media action."},
      {json{{"action", "open_uri"}}, std::string(kLinkRefusal)},
      {json{{"action", "open_uri"}, {"uri", nullptr}}, std::string(kLinkRefusal)},
      {json{{"action", "open_uri"}, {"uri", 5}}, std::string(kLinkRefusal)},
      {json{{"action", "open_uri"}, {"uri", "spotify:track:" + id22}}, ""},
      {json{{"action", "open_uri"}, {"uri", "spotify:episode:" + id22}}, ""},
      {json{{"action", "open_uri"}, {"uri", "spotify:track:" + id22.substr(1)}},
       std::string(kLinkRefusal)},
      {json{{"action", "open_uri"}, {"uri", "spotify:track:" + id22 + "c"}},
       std::string(kLinkRefusal)},
      {json{{"action", "open_uri"}, {"uri", "spotify:song:" + id22}}, std::string(kLinkRefusal)},
      {json{{"action", "open_uri"}, {"uri", "SPOTIFY:track:" + id22}}, std::string(kLinkRefusal)},
      {json{{"action", "open_uri"}, {"uri", " spotify:track:" + id22}}, std::string(kLinkRefusal)},
      {json{{"action", "open_uri"}, {"uri", "spotify:track:" + id22 + "\n"}},
       std::string(kLinkRefusal)},
      {json{{"action", "open_uri"},
            {"uri", "spotify:track:" + id22.substr(2) + "\xc3\xa9\xc3\xa9"}},
       std::string(kLinkRefusal)},
      {json{{"action", "open_uri"}, {"uri", search_units(300)}}, ""},
      {json{{"action", "open_uri"}, {"uri", search_units(301)}}, std::string(kLinkRefusal)},
      {json{{"action", "open_uri"}, {"uri", "spotify:search:"}}, std::string(kLinkRefusal)},
      {json{{"action", "open_uri"}, {"uri", "spotify:search:ab%2"}}, std::string(kLinkRefusal)},
      {json{{"action", "open_uri"}, {"uri", "spotify:search:a b"}}, std::string(kLinkRefusal)},
      {json{{"action", "open_uri"}, {"uri", search_units(3) + "\n"}}, std::string(kLinkRefusal)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.dump());
    const auto parsed = parse_media_args(c.args);
    if (c.refusal.empty()) {
      EXPECT_TRUE(parsed.has_value()) << parsed.error();
    } else {
      ASSERT_FALSE(parsed.has_value());
      EXPECT_EQ(parsed.error(), c.refusal);
    }
  }
}

TEST(MediaTask, EachActionReachesTheDesktopOnce) {
  struct Case {
    std::string action;
    std::optional<FakeMediaControl::Press> press;
    std::string opened;
    std::string output;
  };
  const std::string link = "spotify:album:" + std::string(22, '7');
  const std::vector<Case> cases = {
      {"play_pause", FakeMediaControl::Press{MediaKey::PlayPause, 1}, "", "Done: play/pause"},
      {"next", FakeMediaControl::Press{MediaKey::Next, 1}, "", "Done: next track"},
      {"previous", FakeMediaControl::Press{MediaKey::Previous, 1}, "", "Done: previous track"},
      {"volume_up", FakeMediaControl::Press{MediaKey::VolumeUp, 5}, "", "Done: volume up"},
      {"volume_down", FakeMediaControl::Press{MediaKey::VolumeDown, 5}, "", "Done: volume down"},
      {"mute", FakeMediaControl::Press{MediaKey::Mute, 1}, "", "Done: mute"},
      {"open_spotify", std::nullopt, "spotify:", "Done: open Spotify"},
      {"open_uri", std::nullopt, link, "Done: open in Spotify"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    FakeMediaControl media;
    json args{{"action", c.action}};
    if (c.action == "open_uri") args["uri"] = link;
    const TaskOutcome outcome = run_media_task(&media, args);
    EXPECT_TRUE(outcome.ok);
    EXPECT_EQ(outcome.output, c.output);
    EXPECT_EQ(outcome.error, "");
    EXPECT_EQ(media.presses(),
              c.press ? std::vector{*c.press} : std::vector<FakeMediaControl::Press>{});
    EXPECT_EQ(media.opened(),
              c.opened.empty() ? std::vector<std::string>{} : std::vector{c.opened});
  }
}

TEST(MediaTask, RefusalsAndFailuresComeBackAsOutcomes) {
  FakeMediaControl media;
  TaskOutcome refused = run_media_task(&media, json{{"action", "open_uri"}, {"uri", "https://x"}});
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.error, kLinkRefusal);
  EXPECT_TRUE(media.opened().empty());

  media.fail_with("no handler for spotify:");
  TaskOutcome failed = run_media_task(&media, json{{"action", "open_spotify"}});
  EXPECT_EQ(failed.error, "Couldn't open Spotify: no handler for spotify:");
  EXPECT_EQ(run_media_task(&media, json{{"action", "next"}}).error,
            "The desktop didn't accept the media key: no handler for spotify:");
  EXPECT_FALSE(run_media_task(nullptr, json{{"action", "next"}}).ok);
}

}  // namespace
}  // namespace kelvo::computer
