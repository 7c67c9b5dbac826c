#include "shell/native_presence.h"
#include "context/png.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "shell/commands/dispatcher.h"
#include "shell/tray.h"
#include "support/tray_fixture.h"

namespace kelvo::shell {
namespace {

using testing::TrayFixture;

// A sheet whose every pixel says where it is: (row, column, line, x within the frame).
platform::Image coded_sheet() {
  platform::Image sheet{512, 768, std::vector<std::uint8_t>(512 * 768 * 4)};
  for (int y = 0; y < 768; ++y)
    for (int x = 0; x < 512; ++x) {
      std::uint8_t* p = &sheet.rgba[(y * 512 + x) * 4];
      p[0] = static_cast<std::uint8_t>(y / 64);
      p[1] = static_cast<std::uint8_t>(x / 64);
      p[2] = static_cast<std::uint8_t>(y % 64);
      p[3] = static_cast<std::uint8_t>(x % 64);
    }
  return sheet;
}

TEST(SpriteSheet, SlicesRowsOfStatesIntoFrames) {
  auto frames = slice_sprite_sheet(coded_sheet());
  ASSERT_TRUE(frames);
  ASSERT_EQ(frames->size(), 96u);
  for (int k = 0; k < 96; ++k) {
    const platform::Image& frame = (*frames)[k];
    ASSERT_EQ(frame.width, 64);
    ASSERT_EQ(frame.rgba.size(), 16384u);
    for (int y : {0, 31, 63})
      for (int x : {0, 17, 63}) {
        const std::uint8_t* p = &frame.rgba[(y * 64 + x) * 4];
        ASSERT_EQ(p[0], k / 8) << k;
        ASSERT_EQ(p[1], k % 8) << k;
        ASSERT_EQ(p[2], y);
        ASSERT_EQ(p[3], x);
      }
  }
  EXPECT_FALSE(
      slice_sprite_sheet(platform::Image{512, 704, std::vector<std::uint8_t>(512 * 704 * 4)}));
}

TEST(SpriteSheet, EmbeddedSheetHasTheStatesPictures) {
  auto sheet = context::decode_png(presence_sheet_png());
  ASSERT_TRUE(sheet) << sheet.error();
  auto frames = slice_sprite_sheet(*sheet);
  ASSERT_TRUE(frames);
  auto pixel = [&](int state, int x, int y) {
    const auto& f = (*frames)[state * 8];
    return std::array<int, 4>{f.rgba[(y * 64 + x) * 4], f.rgba[(y * 64 + x) * 4 + 1],
                              f.rgba[(y * 64 + x) * 4 + 2], f.rgba[(y * 64 + x) * 4 + 3]};
  };
  for (int state = 0; state < 12; ++state) {
    SCOPED_TRACE(state);
    EXPECT_EQ(pixel(state, 0, 0)[3], 0);     // transparent around the face
    EXPECT_EQ(pixel(state, 32, 8)[3], 255);  // the face
    const auto dot = pixel(state, 52, 52);
    const bool green =
        dot[1] > 150 && dot[0]<100, orange = dot[0]> 200 && dot[1] > 100 && dot[2] < 80;
    EXPECT_EQ(green, state == 1 || state == 7 || state == 9);
    EXPECT_EQ(orange, state == 10);
    if (state > 0) {
      EXPECT_NE((*frames)[state * 8].rgba, (*frames)[0].rgba);
    }
  }
  EXPECT_FALSE(
      context::decode_png(std::span<const std::uint8_t>(presence_sheet_png().data(), 100)));
}

TEST(Presence, Labels) {
  EXPECT_EQ(presence_tooltip(app::CharacterState::Idle), "Kelvo \u00b7 Ready when you are");
  EXPECT_EQ(presence_tooltip(app::CharacterState::Coding), "Kelvo \u00b7 Building");
  EXPECT_EQ(presence_tooltip(app::CharacterState::Waiting),
            "Kelvo \u00b7 Waiting for your approval");
  EXPECT_EQ(presence_tooltip(app::CharacterState::Sleeping), "Kelvo \u00b7 Standing by");
}

// The presence drawing on a fake tray; the passes it schedules are run by the test.
struct Drawn : TrayFixture {
  Drawn() {
    host.set_command_handler(
        [this](platform::Invocation i) { return commands::invoke_handler(app, std::move(i)); });
    EXPECT_TRUE(
        build_tray(app, server::VoiceMode::Push, "Hey Kelvo", testing::solid_picture(0, 0, 0)));
    EXPECT_TRUE(start_native_presence(app, [this](std::chrono::milliseconds delay, auto fn) {
      scheduled.push_back({delay, std::move(fn)});
    }));
    frames = *slice_sprite_sheet(*context::decode_png(presence_sheet_png()));
  }
  platform::CommandResult report(const char* state, bool reduced, const char* window = "main") {
    return host.invoke("set_native_presence", {{"state", state}, {"reducedMotion", reduced}},
                       window);
  }
  // The delays of the passes scheduled so far, not yet run.
  std::vector<std::chrono::milliseconds> delays() const {
    std::vector<std::chrono::milliseconds> out;
    for (const auto& s : scheduled) out.push_back(s.first);
    return out;
  }
  // Runs the passes scheduled so far (not those they schedule).
  void run_scheduled() {
    auto due = std::move(scheduled);
    scheduled.clear();
    for (auto& s : due) s.second();
  }
  std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> scheduled;
  std::vector<platform::Image> frames;
};

using std::chrono::milliseconds;
using Delays = std::vector<milliseconds>;

TEST(Presence, DrawsAtStartThenOnlyAfterAChange) {
  Drawn d;
  EXPECT_EQ(d.delays(), Delays{milliseconds(0)});
  d.run_scheduled();  // the first pass draws idle
  auto icon = *d.tray.icon_state();
  EXPECT_EQ(icon.picture.rgba, d.frames[0].rgba);
  EXPECT_EQ(icon.tooltip, "Kelvo \u00b7 Ready when you are");
  // While the state rests, nothing is scheduled.
  EXPECT_TRUE(d.scheduled.empty());
  ASSERT_TRUE(d.report("idle", false));  // another reducedMotion only
  EXPECT_TRUE(d.scheduled.empty());

  // A change is drawn one period later; changes meanwhile share that pass.
  ASSERT_TRUE(d.report("thinking", true));
  ASSERT_TRUE(d.report("coding", true));
  EXPECT_EQ(d.delays(), Delays{milliseconds(250)});
  d.run_scheduled();
  icon = *d.tray.icon_state();
  EXPECT_EQ(icon.picture.rgba, d.frames[5 * 8].rgba);
  EXPECT_EQ(icon.tooltip, "Kelvo \u00b7 Building");
  EXPECT_EQ(icon.picture_changes, 2);
  EXPECT_TRUE(d.scheduled.empty());

  // A meeting's tooltip holds until the next presence change replaces it.
  show_meeting_in_tray(d.app, true);
  EXPECT_EQ(d.tray.icon_state()->tooltip, "Kelvo (taking notes)");
  ASSERT_TRUE(d.report("speaking", true));
  d.run_scheduled();
  EXPECT_EQ(d.tray.icon_state()->tooltip, "Kelvo \u00b7 Speaking");

  // A change undone within one period is never drawn.
  ASSERT_TRUE(d.report("error", true));
  ASSERT_TRUE(d.report("speaking", true));
  const int before = d.tray.icon_state()->picture_changes;
  d.run_scheduled();
  EXPECT_EQ(d.tray.icon_state()->picture_changes, before);
  EXPECT_TRUE(d.scheduled.empty());
}

TEST(Presence, ReducedMotionChangesTimeButNoPicture) {
  Drawn d;
  d.run_scheduled();
  const auto changed = [&] {
    std::lock_guard lock(d.app.presence.mu);
    return d.app.presence.changed;
  };
  const auto t0 = changed();
  ASSERT_TRUE(d.report("idle", false));
  EXPECT_GT(changed(), t0);
  {
    std::lock_guard lock(d.app.presence.mu);
    EXPECT_FALSE(d.app.presence.reduced_motion);
  }
  const auto t1 = changed();
  ASSERT_TRUE(d.report("idle", false));  // nothing differs: nothing changes
  EXPECT_EQ(changed(), t1);
  d.run_scheduled();
  EXPECT_EQ(d.tray.icon_state()->picture_changes, 1);
}

TEST(Presence, OnlyTheMainWindowReports) {
  Drawn d;
  for (const char* window : {"overlay", "splash"}) {
    auto result = d.report("thinking", false, window);
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, platform::Reply(nlohmann::ordered_json(nullptr)));
  }
  std::lock_guard lock(d.app.presence.mu);
  EXPECT_EQ(d.app.presence.state, app::CharacterState::Idle);
  EXPECT_TRUE(d.app.presence.reduced_motion);
}

TEST(Presence, UnknownStateIsAnArgumentError) {
  Drawn d;
  auto result = d.report("dancing", true);
  ASSERT_FALSE(result);
  EXPECT_EQ(
      result.error().rfind(
          "invalid args `state` for command `set_native_presence`: unknown variant `dancing`", 0),
      0u)
      << result.error();
  EXPECT_FALSE(d.host.invoke("set_native_presence", {{"state", 3}, {"reducedMotion", true}}));
  std::lock_guard lock(d.app.presence.mu);
  EXPECT_EQ(d.app.presence.state, app::CharacterState::Idle);
}

TEST(Presence, WithoutAnIconTheStateStillCountsAsDrawn) {
  TrayFixture f;
  std::vector<std::function<void()>> passes;
  ASSERT_TRUE(start_native_presence(
      f.app, [&](auto, std::function<void()> fn) { passes.push_back(std::move(fn)); }));
  ASSERT_EQ(passes.size(), 1u);
  passes[0]();  // no icon yet
  ASSERT_TRUE(
      build_tray(f.app, server::VoiceMode::Push, "Hey Kelvo", testing::solid_picture(0, 0, 0)));
  passes[0]();
  EXPECT_EQ(f.tray.icon_state()->picture_changes, 0);
  EXPECT_EQ(f.tray.icon_state()->tooltip, "Kelvo");
}

// On the runtime's timers: passes due while the task pool's thread is busy and no new thread
// can be started wait for one, and the tray follows the state once threads start again.
TEST(Presence, FollowsTheStateAfterAWhileWithoutNewThreads) {
  TrayFixture f;
  f.host.set_command_handler(
      [&f](platform::Invocation i) { return commands::invoke_handler(f.app, std::move(i)); });
  ASSERT_TRUE(
      build_tray(f.app, server::VoiceMode::Push, "Hey Kelvo", testing::solid_picture(0, 0, 0)));
  const testing::BusyThread busy([&](auto fn) { f.runtime.spawn(std::move(fn)); });
  f.threads->set(testing::ThreadGate::Mode::Refuse);
  ASSERT_TRUE(start_native_presence(f.app));
  const auto report = [&f](const char* state) {
    return f.host.invoke("set_native_presence", {{"state", state}, {"reducedMotion", true}},
                         "main");
  };
  ASSERT_TRUE(report("thinking"));
  ASSERT_TRUE(f.threads->wait_refused(2));  // the first pass and the change's pass
  f.threads->set(testing::ThreadGate::Mode::Start);
  ASSERT_TRUE(report("coding"));
  const auto drawn = [&f] {
    f.host.drain();
    const auto icon = f.tray.icon_state();
    return icon && icon->tooltip == "Kelvo \u00b7 Building";
  };
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!drawn() && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_TRUE(drawn());
}

}  // namespace
}  // namespace kelvo::shell
