#include "shell/tray.h"

#include <gtest/gtest.h>

#include "support/tray_fixture.h"

namespace kelvo::shell {
namespace {

using platform::TrayIconEvent;
using platform::TrayMenuEntry;
using Kind = TrayMenuEntry::Kind;
using testing::TrayFixture;

struct ExpectedEntry {
  Kind kind;
  std::string id, text, accelerator;
  bool checked;
};

TEST(TrayMenu, ItemsIdsTextsAndOrder) {
  struct Case {
    server::VoiceMode mode;
    std::string phrase;
    std::vector<ExpectedEntry> entries;
  };
  auto menu = [](bool push, bool wake, bool hands, std::string wake_text) {
    return std::vector<ExpectedEntry>{
        {Kind::Item, "open", "Open Kelvo", "", false},
        {Kind::Item, "listen", "Start listening", "", false},
        {Kind::Item, "meeting", "Take meeting notes", "CommandOrControl+Shift+M", false},
        {Kind::Separator, "", "", "", false},
        {Kind::Check, "mode_push", "Voice: push-to-talk", "", push},
        {Kind::Check, "mode_wake", wake_text, "", wake},
        {Kind::Check, "mode_handsfree", "Voice: hands-free", "", hands},
        {Kind::Separator, "", "", "", false},
        {Kind::Item, "quit", "Quit Kelvo", "", false},
    };
  };
  const std::vector<Case> cases = {
      {server::VoiceMode::Push, "Hey Kelvo",
       menu(true, false, false, "Voice: \u201cHey Kelvo\u201d")},
      {server::VoiceMode::Wake, "Hey Nova Star",
       menu(false, true, false, "Voice: \u201cHey Nova Star\u201d")},
      {server::VoiceMode::Handsfree, "Hey Kelvo",
       menu(false, false, true, "Voice: \u201cHey Kelvo\u201d")},
  };
  for (const Case& c : cases) {
    auto entries = tray_menu_entries(c.mode, c.phrase);
    ASSERT_EQ(entries.size(), c.entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(entries[i].kind, c.entries[i].kind);
      EXPECT_EQ(entries[i].id, c.entries[i].id);
      EXPECT_EQ(entries[i].text, c.entries[i].text);
      EXPECT_EQ(entries[i].accelerator, c.entries[i].accelerator);
      EXPECT_EQ(entries[i].checked, c.entries[i].checked);
      EXPECT_TRUE(entries[i].enabled);
    }
  }
}

TEST(TrayMenu, BuildKeepsHandlesAndIcon) {
  TrayFixture f;
  const auto icon = testing::solid_picture(1, 2, 3);
  ASSERT_TRUE(build_tray(f.app, server::VoiceMode::Push, "Hey Kelvo", icon));
  ASSERT_TRUE(f.app.tray_meeting && f.app.tray_listen && f.app.tray_modes);
  ASSERT_EQ(f.app.tray_modes->items.size(), 3u);
  EXPECT_EQ(f.app.tray_modes->items[1].first, server::VoiceMode::Wake);
  auto state = f.tray.icon_state();
  ASSERT_TRUE(state);
  EXPECT_EQ(state->id, "kelvo");
  EXPECT_EQ(state->tooltip, "Kelvo");
  EXPECT_EQ(state->picture.rgba, icon.rgba);
  EXPECT_FALSE(state->menu_on_left_click);
  f.app.tray_listen->item->set_text("x");
  EXPECT_EQ(f.tray.menu()[1].text, "x");
}

TEST(TrayMenu, BuildFailures) {
  {
    TrayFixture f;
    EXPECT_EQ(build_tray(f.app, server::VoiceMode::Push, "Hey Kelvo", std::nullopt).error(),
              "app icon");
    EXPECT_FALSE(f.tray.icon_state());
  }
  {
    TrayFixture f;
    f.tray.fail_menu(true);
    EXPECT_FALSE(
        build_tray(f.app, server::VoiceMode::Push, "Hey Kelvo", testing::solid_picture(0, 0, 0)));
  }
  {
    TrayFixture f;
    f.tray.fail_icon(true);
    EXPECT_EQ(
        build_tray(f.app, server::VoiceMode::Push, "Hey Kelvo", testing::solid_picture(0, 0, 0))
            .error(),
        "couldn't build the tray icon");
  }
}

struct MenuEventCase {
  std::string id;
  bool signed_in;
  bool main_shown;
  bool listens;
  std::optional<int> quit;
  std::optional<server::VoiceMode> mode;
  bool opens_settings;
};

class TrayMenuEvents : public ::testing::TestWithParam<MenuEventCase> {};

TEST_P(TrayMenuEvents, ActByItemAndSignIn) {
  const MenuEventCase& c = GetParam();
  TrayFixture f;
  f.host.create_window(platform::WindowDefinition{}, false);  // "main", hidden
  ASSERT_TRUE(build_tray(f.app, server::VoiceMode::Handsfree, "Hey Kelvo",
                         testing::solid_picture(0, 0, 0)));
  if (c.signed_in) f.sign_in();

  f.tray.choose(c.id);

  EXPECT_EQ(f.host.window("main")->visible, c.main_shown);
  EXPECT_EQ(f.host.window("main")->focused, c.main_shown);
  bool listened = false, mode_sent = false;
  for (const auto& command : f.voice_commands()) {
    listened |= std::holds_alternative<voice::command::StartListening>(command);
    if (auto* m = std::get_if<voice::command::SetMode>(&command))
      mode_sent = c.mode && m->mode == *c.mode;
  }
  EXPECT_EQ(listened, c.listens);
  EXPECT_EQ(f.host.quit_code(), c.quit);
  EXPECT_EQ(mode_sent, c.mode.has_value());
  const auto stored = prefs_snapshot(*f.app.state).voice_mode;
  EXPECT_EQ(stored, c.mode.value_or(server::VoiceMode::Push));
  if (c.mode) {
    // Only the chosen mode's item is ticked; the items never tick themselves.
    for (const auto& e : f.tray.menu()) {
      if (e.kind == Kind::Check) {
        EXPECT_EQ(e.checked,
                  e.id == std::string("mode_") + std::string(server::voice_mode_name(*c.mode)));
      }
    }
  }
  EXPECT_EQ(f.host.events_named("open-settings").size(), c.opens_settings ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Table, TrayMenuEvents,
    ::testing::Values(
        MenuEventCase{"open", false, true, false, {}, {}, false},
        MenuEventCase{"open", true, true, false, {}, {}, false},
        MenuEventCase{"quit", true, false, false, 0, {}, false},
        MenuEventCase{"listen", false, true, false, {}, {}, false},
        MenuEventCase{"listen", true, false, true, {}, {}, false},
        MenuEventCase{"meeting", false, true, false, {}, {}, false},
        MenuEventCase{"meeting", true, false, false, {}, {}, false},
        MenuEventCase{"mode_push", true, false, false, {}, server::VoiceMode::Push, false},
        MenuEventCase{"mode_wake", false, true, false, {}, server::VoiceMode::Wake, true},
        MenuEventCase{
            "mode_handsfree", false, false, false, {}, server::VoiceMode::Handsfree, false},
        MenuEventCase{"unknown", true, false, false, {}, {}, false}),
    [](const ::testing::TestParamInfo<MenuEventCase>& info) {
      return info.param.id + (info.param.signed_in ? "_signed_in" : "_signed_out");
    });

TEST(TrayIcon, OnlyLeftClickShowsMain) {
  using E = TrayIconEvent;
  const std::vector<std::pair<E, bool>> cases = {
      {{E::Button::Left}, true},
      {{E::Button::Right}, false},
      {{E::Button::Middle}, false},
  };
  for (const auto& [event, shows] : cases) {
    TrayFixture f;
    f.host.create_window(platform::WindowDefinition{}, false);
    ASSERT_TRUE(
        build_tray(f.app, server::VoiceMode::Push, "Hey Kelvo", testing::solid_picture(0, 0, 0)));
    f.tray.icon_event(event);
    EXPECT_EQ(f.host.window("main")->visible, shows);
  }
}

TEST(TrayTexts, RestStateRenamesListen) {
  TrayFixture f;
  ASSERT_TRUE(
      build_tray(f.app, server::VoiceMode::Push, "Hey Kelvo", testing::solid_picture(0, 0, 0)));
  f.host.drain();
  set_rest_state(f.app, app::RestState::Asleep);
  // Mirrored on the main thread only: nothing changes before it runs.
  EXPECT_EQ(f.tray.menu()[1].text, "Start listening");
  EXPECT_EQ(f.app.state->rest.get(), app::RestState::Awake);
  f.host.drain();
  EXPECT_EQ(f.tray.menu()[1].text, "Wake up and listen");
  EXPECT_EQ(f.app.state->rest.get(), app::RestState::Asleep);
  EXPECT_EQ(f.app.state->voice_status_cache.get().rest, app::RestState::Asleep);
  // Two changes in a row land in their order.
  set_rest_state(f.app, app::RestState::Awake);
  set_rest_state(f.app, app::RestState::Standby);
  f.host.drain();
  EXPECT_EQ(f.tray.menu()[1].text, "Start listening");
  EXPECT_EQ(f.app.state->rest.get(), app::RestState::Standby);
}

TEST(TrayTexts, MeetingTextsAndTooltip) {
  TrayFixture f;
  show_meeting_in_tray(f.app, true);  // before the tray exists: nothing to change, no failure
  ASSERT_TRUE(
      build_tray(f.app, server::VoiceMode::Push, "Hey Kelvo", testing::solid_picture(0, 0, 0)));
  show_meeting_in_tray(f.app, true);
  EXPECT_EQ(f.tray.menu()[2].text, "Stop meeting notes");
  EXPECT_EQ(f.tray.icon_state()->tooltip, "Kelvo (taking notes)");
  show_meeting_in_tray(f.app, false);
  EXPECT_EQ(f.tray.menu()[2].text, "Take meeting notes");
  EXPECT_EQ(f.tray.icon_state()->tooltip, "Kelvo");
}

}  // namespace
}  // namespace kelvo::shell
