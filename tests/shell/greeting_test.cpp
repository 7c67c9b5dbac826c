#include "shell/greeting.h"

#include <gtest/gtest.h>

#include <thread>

#include "shell/commands/dispatcher.h"
#include "shell/setup.h"
#include "support/tray_fixture.h"

namespace kelvo::shell {
namespace {

using testing::TrayFixture;

// A greeting started with its timer captured, and hidden main and splash windows.
struct Greeted : TrayFixture {
  Greeted() {
    for (const auto& def : context.windows) host.create_window(def, false);
    host.set_command_handler(
        [this](platform::Invocation i) { return commands::invoke_handler(app, std::move(i)); });
    host.set_window_event_handler([this](std::string_view label, platform::WindowEvent e) {
      return on_window_event(app, label, e);
    });
    start_greeting(app, [this](std::chrono::milliseconds delay, std::function<void()> fn) {
      timer_delay = delay;
      timer = std::move(fn);
    });
  }
  bool main_visible() { return host.window("main")->visible; }
  std::chrono::milliseconds timer_delay{};
  std::function<void()> timer;
};

TEST(Greeting, StartsPendingWithAnEightSecondTimer) {
  Greeted g;
  EXPECT_TRUE(g.app.greeting.pending.load());
  EXPECT_EQ(g.timer_delay, std::chrono::milliseconds(8000));
}

// The card shows with the keyboard, for its Escape.
TEST(Greeting, ReadyShowsAndFocusesSplashOnlyFromSplashWhilePending) {
  Greeted g;
  EXPECT_EQ(*g.host.invoke("greeting_ready", nlohmann::json::object(), "main"),
            platform::Reply(nlohmann::ordered_json(nullptr)));
  EXPECT_FALSE(g.host.window("splash")->visible);
  ASSERT_TRUE(g.host.invoke("greeting_ready", nlohmann::json::object(), "splash"));
  EXPECT_TRUE(g.host.window("splash")->visible);
  EXPECT_TRUE(g.host.window("splash")->focused);
}

// A second launch showed the main window before the card's page was ready: the user may be
// typing there, so the card shows without the keyboard.
TEST(Greeting, ReadyLeavesTheKeyboardWithAMainWindowOnScreen) {
  Greeted g;
  (void)g.host.show_window("main");
  ASSERT_TRUE(g.host.invoke("greeting_ready", nlohmann::json::object(), "splash"));
  EXPECT_TRUE(g.host.window("splash")->visible);
  EXPECT_FALSE(g.host.window("splash")->focused);
}

TEST(Greeting, PageEndThenTimer) {
  Greeted g;
  ASSERT_TRUE(g.host.invoke("finish_greeting", nlohmann::json::object(), "splash"));
  EXPECT_FALSE(g.host.has_window("splash"));
  EXPECT_TRUE(g.main_visible());
  EXPECT_TRUE(g.host.window("main")->focused);
  (void)g.host.hide_window("main");
  g.timer();  // the timer at 8 s finds the greeting over
  g.host.drain();
  EXPECT_FALSE(g.main_visible());
  // greeting_ready after the end does nothing.
  ASSERT_TRUE(g.host.invoke("greeting_ready", nlohmann::json::object(), "splash"));
  EXPECT_FALSE(g.host.has_window("splash"));
}

TEST(Greeting, TimerAloneEndsIt) {
  Greeted g;
  std::thread([&] { g.timer(); }).join();  // runs off the main thread: the window work is posted
  EXPECT_FALSE(g.main_visible());
  EXPECT_EQ(g.host.drain(), 1);
  EXPECT_FALSE(g.host.has_window("splash"));
  EXPECT_TRUE(g.main_visible());
}

TEST(Greeting, TwoEndsAtOnceActOnce) {
  Greeted g;
  std::atomic<bool> go{false};
  auto end = [&] {
    while (!go.load()) std::this_thread::yield();
    finish_greeting(g.app);
  };
  std::thread a(end), b(end);
  go = true;
  a.join();
  b.join();
  EXPECT_EQ(g.host.drain(), 1);
  EXPECT_TRUE(g.main_visible());
  EXPECT_FALSE(g.app.greeting.pending.load());
}

TEST(Greeting, OtherWindowsCannotEndIt) {
  Greeted g;
  for (const char* window : {"main", "overlay"})
    EXPECT_EQ(*g.host.invoke("finish_greeting", nlohmann::json::object(), window),
              platform::Reply(nlohmann::ordered_json(nullptr)));
  EXPECT_TRUE(g.app.greeting.pending.load());
  EXPECT_TRUE(g.host.has_window("splash"));
  EXPECT_FALSE(g.main_visible());
}

TEST(Greeting, ClosingTheSplashEndsIt) {
  Greeted g;
  EXPECT_TRUE(g.host.request_close("splash"));
  EXPECT_FALSE(g.host.has_window("splash"));
  EXPECT_TRUE(g.main_visible());
  EXPECT_FALSE(g.app.greeting.pending.load());
}

TEST(Greeting, NothingWithoutAGreeting) {
  TrayFixture f;  // a hidden start never starts it
  for (const auto& def : f.context.windows)
    if (def.label != "splash") f.host.create_window(def, false);
  finish_greeting(f.app);
  greeting_ready(f.app, "splash");
  EXPECT_FALSE(f.host.window("main")->visible);
}

}  // namespace
}  // namespace kelvo::shell
