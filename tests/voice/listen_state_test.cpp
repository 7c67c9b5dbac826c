#include "voice/listen_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support/test_app.h"

namespace kelvo::voice {
namespace {

using platform::MonitorGeometry;
using platform::WindowSize;

TEST(OverlayPosition, CentredAboveTheBottomByTheScaledMargin) {
  struct Case {
    const char* name;
    MonitorGeometry monitor;
    WindowSize overlay;
    OverlayPosition at;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {"1080p at scale 1", {0, 0, 1920, 1080, 1.0}, {150, 150}, {885, 834}},
      {"1440p at scale 1.25", {0, 0, 2560, 1440, 1.25}, {188, 188}, {1186, 1132}},
      {"odd width truncates", {0, 0, 1921, 1080, 1.0}, {150, 150}, {885, 834}},
      {"overlay wider than the monitor", {0, 0, 100, 1080, 1.0}, {150, 150}, {-25, 834}},
      {"scale 1.5: margin 144", {0, 0, 1920, 1080, 1.5}, {150, 150}, {885, 786}},
      {"scale 1.75: margin 168", {0, 0, 1920, 1080, 1.75}, {150, 150}, {885, 762}},
      {"scale 1.3: margin 124", {0, 0, 1920, 1080, 1.3}, {150, 150}, {885, 806}},
      {"a monitor away from the origin", {-1920, 200, 1920, 1080, 1.0}, {150, 150}, {-1035, 1034}},
      {"a scale that is not a number: no margin", {0, 0, 1920, 1080, nan}, {150, 150}, {885, 930}},
  };
  for (const auto& c : cases) EXPECT_EQ(overlay_position(c.monitor, c.overlay), c.at) << c.name;
}

TEST(Overlay, PlacedAnewOnEveryShowAndHidden) {
  testing::TestApp t;
  platform::WindowDefinition def;
  def.label = "overlay";
  def.width = 150;
  def.height = 150;
  ASSERT_TRUE(t.host.create_window(def, false));

  // Without a monitor it is shown where it was.
  show_overlay(t.app);
  EXPECT_FALSE(t.host.window("overlay")->visible);  // posted to the main thread
  t.host.drain();
  EXPECT_TRUE(t.host.window("overlay")->visible);
  EXPECT_FALSE(t.host.window("overlay")->position);

  t.host.set_primary_monitor(MonitorGeometry{0, 0, 1920, 1080, 1.0});
  show_overlay(t.app);
  t.host.drain();
  EXPECT_EQ(t.host.window("overlay")->position, (std::pair{885, 834}));
  // The display scale changed: the next show follows it (the overlay is 300 x 300 physical).
  t.host.set_primary_monitor(MonitorGeometry{0, 0, 3840, 2160, 2.0});
  show_overlay(t.app);
  t.host.drain();
  EXPECT_EQ(t.host.window("overlay")->position, (std::pair{1770, 1668}));
  EXPECT_TRUE(t.host.window("overlay")->visible);

  hide_overlay(t.app);
  t.host.drain();
  EXPECT_FALSE(t.host.window("overlay")->visible);
}

TEST(Overlay, NoOverlayWindowIsNoFailure) {
  testing::TestApp t;
  show_overlay(t.app);
  hide_overlay(t.app);
  EXPECT_EQ(t.host.drain(), 2);
}

TEST(ListenState, PayloadKeysInByteOrder) {
  testing::TestApp t;
  emit_listen_state(t.app, "listening", 3);
  emit_listen_state(t.app, "speaking", 4, "Hello there");
  const auto events = t.host.events_named("listen-state");
  ASSERT_EQ(events.size(), 2U);
  EXPECT_EQ(events[0].payload.dump(), R"({"detail":null,"state":"listening","stretch":3})");
  EXPECT_EQ(events[1].payload.dump(), R"({"detail":"Hello there","state":"speaking","stretch":4})");
}

}  // namespace
}  // namespace kelvo::voice
