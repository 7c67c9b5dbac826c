#include "shell/shortcuts.h"

#include <gtest/gtest.h>

#include <thread>
#include <utility>

#include "shell/setup.h"

#include "support/tray_fixture.h"

namespace kelvo::shell {
namespace {

using platform::parse_shortcut;
using platform::Shortcut;
using platform::ShortcutState;
using testing::TrayFixture;

Shortcut shortcut(std::string_view text) { return *parse_shortcut(text); }

TEST(ShortcutText, Parses) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"CommandOrControl+Shift+Space", "Control+Shift+Space"},
      {"cmdorctrl+shift+m", "Control+Shift+M"},
      {"Ctrl + Alt + F12", "Control+Alt+F12"},
      {"Super+KeyK", "Super+K"},
      {"Shift+Digit4", "Shift+4"},
      {"Control+Return", "Control+Enter"},
      {"Alt+Plus", "Alt+Plus"},
      {"F1", "F1"},
      {"", std::nullopt},
      {"Control+Shift", std::nullopt},
      {"Control++A", std::nullopt},
      {"Control+A+B", std::nullopt},
      {"Control+Bogus", std::nullopt},
      {"F25", std::nullopt},
      {"F0", std::nullopt},
  };
  for (const auto& [text, canonical] : cases) {
    SCOPED_TRACE(text);
    auto parsed = parse_shortcut(text);
    ASSERT_EQ(parsed.has_value(), canonical.has_value()) << (parsed ? "" : parsed.error());
    if (canonical) {
      EXPECT_EQ(platform::shortcut_text(*parsed), *canonical);
    } else {
      EXPECT_FALSE(parsed.error().empty());
    }
  }
  EXPECT_EQ(shortcut("CommandOrControl+Shift+M"), shortcut("Shift+Ctrl+m"));
}

TEST(RegisterHotkeys, TalkAndMeeting) {
  TrayFixture f;
  ASSERT_TRUE(register_hotkeys(f.app, "Alt+Space"));
  EXPECT_EQ(f.shortcuts.registered(),
            (std::vector<Shortcut>{shortcut("Alt+Space"), shortcut("CommandOrControl+Shift+M")}));
}

TEST(RegisterHotkeys, ParseFailureChangesNothing) {
  TrayFixture f;
  ASSERT_TRUE(register_hotkeys(f.app, "Alt+Space"));
  auto result = register_hotkeys(f.app, "Alt+Nope");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "That shortcut isn't valid: unknown key `Nope`");
  EXPECT_EQ(f.shortcuts.registered().size(), 2u);
}

// A refused talk shortcut is the error; the meeting shortcut is registered all the same, and
// the pages are told which of them work.
TEST(RegisterHotkeys, TalkTakenStillRegistersTheMeetingShortcut) {
  TrayFixture f;
  ASSERT_TRUE(register_hotkeys(f.app, "Alt+Space"));
  f.shortcuts.take(shortcut("Alt+K"));
  auto result = register_hotkeys(f.app, "Alt+K");
  ASSERT_FALSE(result);
  EXPECT_EQ(
      result.error(),
      "Couldn't use that shortcut (another app may own it): Alt+K is grabbed by another program");
  EXPECT_EQ(f.shortcuts.registered(), std::vector<Shortcut>{shortcut(kMeetingShortcut)});
  const auto told = f.host.events_named("shortcut-note");
  ASSERT_FALSE(told.empty());
  EXPECT_EQ(told.back().payload["talk_bound"], false);
  EXPECT_EQ(told.back().payload["meeting_bound"], true);
  // What set-up does next: the default talk shortcut.
  ASSERT_TRUE(register_hotkeys(f.app, kDefaultTalkShortcut));
  EXPECT_EQ(f.shortcuts.registered().front(), shortcut("Control+Shift+Space"));
}

TEST(RegisterHotkeys, MeetingTakenStillSucceeds) {
  TrayFixture f;
  f.shortcuts.take(shortcut(kMeetingShortcut));
  ASSERT_TRUE(register_hotkeys(f.app, kDefaultTalkShortcut));
  EXPECT_EQ(f.shortcuts.registered(), std::vector<Shortcut>{shortcut(kDefaultTalkShortcut)});
}

TEST(RegisterHotkeys, TalkEqualToMeetingRegistersOnce) {
  TrayFixture f;
  f.sign_in();
  ASSERT_TRUE(register_hotkeys(f.app, "Shift+CommandOrControl+M"));
  EXPECT_EQ(f.shortcuts.registered(), std::vector<Shortcut>{shortcut(kMeetingShortcut)});
  on_global_shortcut(f.app, shortcut(kMeetingShortcut), ShortcutState::Pressed);
  EXPECT_TRUE(f.voice_commands().empty());  // toggles the meeting notes, never listens
}

TEST(RegisterHotkeys, SessionThatCannotGrab) {
  TrayFixture f;
  f.shortcuts.fail_session("this session cannot grab keys");
  auto result = register_hotkeys(f.app, kDefaultTalkShortcut);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(),
            "Couldn't use that shortcut (another app may own it): this session cannot grab keys");
}

// The talk shortcut, held by another program at registration, with the retry timer captured.
struct HeldTalk : TrayFixture {
  HeldTalk() {
    app.shortcut_retry.after = [this](std::chrono::milliseconds delay, std::function<void()> fn) {
      delays.push_back(delay);
      timer = std::move(fn);
    };
    follow_shortcut_notes(app);
    shortcuts.take(shortcut(kDefaultTalkShortcut));
    EXPECT_FALSE(register_hotkeys(app, kDefaultTalkShortcut));
  }
  // The timer elapses (off the main thread); its work runs on the main thread.
  void elapse() {
    auto fn = std::exchange(timer, nullptr);
    ASSERT_TRUE(fn);
    std::thread(fn).join();
    host.drain();
  }
  bool talk_told_bound() {
    const auto told = host.events_named("shortcut-note");
    return !told.empty() && told.back().payload["talk_bound"] == true;
  }
  std::vector<std::chrono::milliseconds> delays;
  std::function<void()> timer;
};

// While another program holds the talk keys they are tried again every ten seconds, one timer
// at a time however often the shortcuts are registered meanwhile; once that program lets them
// go, the next try takes them, the pages are told it works, and the tries stop.
TEST(TakeReleasedShortcuts, TriedAgainNowAndThenUntilTaken) {
  HeldTalk f;
  EXPECT_FALSE(register_hotkeys(f.app, kDefaultTalkShortcut));
  ASSERT_EQ(f.delays, std::vector<std::chrono::milliseconds>{std::chrono::seconds(10)});
  EXPECT_FALSE(f.talk_told_bound());

  f.elapse();
  EXPECT_EQ(f.shortcuts.takes_of_released(), 1);
  EXPECT_FALSE(f.shortcuts.bound(kTalkShortcutId));
  EXPECT_EQ(f.delays.size(), 2u);  // still held: tried again later

  f.shortcuts.release(shortcut(kDefaultTalkShortcut));
  f.elapse();
  EXPECT_EQ(f.shortcuts.takes_of_released(), 2);
  EXPECT_TRUE(f.shortcuts.bound(kTalkShortcutId));
  EXPECT_TRUE(f.talk_told_bound());
  EXPECT_EQ(f.delays.size(), 2u);
  EXPECT_FALSE(f.timer);
}

// Showing the main window takes keys let go of at once, without waiting for the timer.
TEST(TakeReleasedShortcuts, WhenTheMainWindowShows) {
  HeldTalk f;
  f.host.create_window(platform::WindowDefinition{}, false);
  f.shortcuts.release(shortcut(kDefaultTalkShortcut));
  show_main_window(f.app);
  EXPECT_TRUE(f.shortcuts.bound(kTalkShortcutId));
  EXPECT_TRUE(f.talk_told_bound());
  EXPECT_EQ(f.delays.size(), 1u);  // the timer set at registration; it finds nothing to take
  f.elapse();
  EXPECT_EQ(f.delays.size(), 1u);
}

TEST(GlobalShortcut, PressesOnlyAndOnlySignedIn) {
  struct Case {
    bool signed_in;
    ShortcutState state;
    std::string key;
    bool listens;
  };
  const std::vector<Case> cases = {
      {true, ShortcutState::Pressed, "CommandOrControl+Shift+Space", true},
      {true, ShortcutState::Released, "CommandOrControl+Shift+Space", false},
      {false, ShortcutState::Pressed, "CommandOrControl+Shift+Space", false},
      {true, ShortcutState::Pressed, "CommandOrControl+Shift+M", false},
  };
  for (const Case& c : cases) {
    TrayFixture f;
    f.host.create_window(platform::WindowDefinition{}, false);
    if (c.signed_in) f.sign_in();
    on_global_shortcut(f.app, shortcut(c.key), c.state);
    auto commands = f.voice_commands();
    EXPECT_EQ(commands.size(), c.listens ? 1u : 0u) << c.key;
    if (c.listens) {
      EXPECT_TRUE(std::holds_alternative<voice::command::StartListening>(commands[0]));
    }
    EXPECT_FALSE(f.host.window("main")->visible);
  }
}

}  // namespace
}  // namespace kelvo::shell
