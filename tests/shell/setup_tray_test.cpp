// Set-up's tray-side steps: shortcuts, launch at log-in, the tray, the greeting and the
// presence drawing.
#include <gtest/gtest.h>

#include <thread>

#include "server/prefs.h"
#include "shell/setup.h"
#include "support/tray_fixture.h"

namespace kelvo::shell {
namespace {

using testing::TrayFixture;

// Set-up starts threads and timers that hold the app for the rest of the process, as in a
// real run, so the fixture is never destroyed.
TrayFixture& set_up(std::vector<std::string> args, server::Prefs prefs = {}, bool icon = true) {
  auto* f = new TrayFixture(false, std::move(args));
  f->context = testing::tray_test_context(icon);
  std::filesystem::create_directories(f->dir / "data");
  EXPECT_TRUE(server::save_prefs(f->dir / "data" / "state.json", prefs));
  f->host.run_event_loop([f] { return setup_app(f->app); });
  return *f;
}

TEST(SetupTray, NormalStart) {
  server::Prefs prefs;
  prefs.agent_name = "Nova";
  prefs.voice_mode = server::VoiceMode::Wake;
  TrayFixture& f = set_up({}, prefs);
  ASSERT_EQ(f.host.setup_error(), std::nullopt);
  EXPECT_EQ(f.shortcuts.registered().size(), 2u);
  EXPECT_EQ(f.autostart.enabled(), true);
  const auto menu = f.tray.menu();
  ASSERT_EQ(menu.size(), 9u);
  EXPECT_EQ(menu[5].text, "Voice: \u201cHey Nova\u201d");
  EXPECT_TRUE(menu[5].checked);
  EXPECT_FALSE(menu[4].checked);
  EXPECT_EQ(f.tray.icon_state()->built_picture.rgba, f.context.default_window_icon->rgba);
  EXPECT_TRUE(f.app.greeting.pending.load());
  ASSERT_TRUE(f.host.window("splash"));
  EXPECT_FALSE(f.host.window("splash")->visible);
  EXPECT_FALSE(f.host.window("main")->visible);
  EXPECT_TRUE(f.host.window("overlay")->visible);
  // The presence drawing runs on the runtime and draws idle at its first pass.
  for (int i = 0; i < 500 && f.tray.icon_state()->tooltip == "Kelvo"; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_EQ(f.tray.icon_state()->tooltip, "Kelvo \u00b7 Ready when you are");
}

TEST(SetupTray, HiddenStartHasNoGreeting) {
  server::Prefs prefs;
  prefs.autostart = false;
  TrayFixture& f = set_up({"--hidden"}, prefs);
  ASSERT_EQ(f.host.setup_error(), std::nullopt);
  EXPECT_FALSE(f.app.greeting.pending.load());
  EXPECT_FALSE(f.host.window("splash"));
  EXPECT_EQ(f.autostart.enabled(), false);
}

TEST(SetupTray, UnusableTalkShortcutFallsBackToTheDefault) {
  server::Prefs prefs;
  prefs.hotkey = "Control+Nothing";
  TrayFixture& f = set_up({"--hidden"}, prefs);
  ASSERT_EQ(f.host.setup_error(), std::nullopt);
  EXPECT_EQ(f.shortcuts.registered().front(), *platform::parse_shortcut("Control+Shift+Space"));
  EXPECT_EQ(prefs_snapshot(*f.app.state).hotkey, "Control+Nothing");
}

TEST(SetupTray, NoDefaultWindowIconStopsStartUp) {
  TrayFixture& f = set_up({}, {}, false);
  EXPECT_EQ(f.host.setup_error(), "app icon");
  EXPECT_TRUE(f.host.window_labels().empty());
}

}  // namespace
}  // namespace kelvo::shell
