#include <gtest/gtest.h>

#include "computer/computer.h"

#include "platform/global_shortcuts.h"
#include "server/session_store.h"
#include "support/server_app.h"
#include "support/test_app.h"

namespace kelvo::shell {
namespace {

using nlohmann::json;
using ordered = nlohmann::ordered_json;

nlohmann::ordered_json value(const platform::CommandResult& r) {
  return std::get<nlohmann::ordered_json>(*r);
}

TEST(SetPrefs, ComputerLoopRestartsOnlyWhenAccessChanges) {
  struct Case {
    const char* name;
    bool computer_access, data_access;  // before
    const char* update;
    bool rearmed;
    bool stored_computer, stored_data;
  };
  const std::vector<Case> cases = {
      {"data on while access off", false, false, R"({"data_access": true})", true, false, false},
      {"access off turns data off", true, true, R"({"computer_access": false})", true, false,
       false},
      {"access unchanged, data on", true, false,
       R"({"computer_access": true, "data_access": true})", true, true, true},
      {"data unchanged", true, true, R"({"data_access": true})", false, true, true},
      {"nothing of access", false, false, R"({"autostart": false})", false, false, false},
      // The settings sheet sends all three switches with every change.
      {"sheet: data ticked", true, false,
       R"({"computer_access": true, "data_access": true, "auto_approve_checks": true})", true, true,
       true},
      {"sheet: data unticked", true, true,
       R"({"computer_access": true, "data_access": false, "auto_approve_checks": true})", true,
       true, false},
      {"sheet: checks unticked", true, true,
       R"({"computer_access": true, "data_access": true, "auto_approve_checks": false})", false,
       true, true},
      {"sheet: access unticked", true, true,
       R"({"computer_access": false, "data_access": true, "auto_approve_checks": true})", true,
       false, false},
      {"sheet: access ticked", false, false,
       R"({"computer_access": true, "data_access": false, "auto_approve_checks": true})", true,
       true, false},
      {"sheet: nothing changed, access off", false, false,
       R"({"computer_access": false, "data_access": false, "auto_approve_checks": true})", false,
       false, false},
  };
  for (const auto& c : cases) {
    testing::TestApp t;
    ASSERT_FALSE(t.setup());
    apply_prefs_update(*t.app.state,
                       {.computer_access = c.computer_access, .data_access = c.data_access});
    const auto generation = t.app.computer->generation.load();
    auto r = t.host.invoke("set_prefs", json{{"update", json::parse(c.update)}});
    ASSERT_TRUE(r) << c.name << ": " << r.error();
    EXPECT_EQ(t.app.computer->generation.load() != generation, c.rearmed) << c.name;
    EXPECT_EQ(value(r)["computer_access"], c.stored_computer) << c.name;
    EXPECT_EQ(value(r)["data_access"], c.stored_data) << c.name;
    EXPECT_EQ(server::load_prefs(t.data_dir() / "state.json").data_access, c.stored_data) << c.name;
    const json sent = json::parse(c.update);
    if (sent.contains("auto_approve_checks")) {
      EXPECT_EQ(value(r)["auto_approve_checks"], sent["auto_approve_checks"]) << c.name;
    }
  }
}

TEST(SetPrefs, TickingDataAccessInTheSheetChecksInAgainAtOnce) {
  testing::ServerApp app;
  app.server.on("POST", "/desktop/device", testing::Reply::json(R"({"id":"d1"})"));
  // A poll answered 401 ends the loop and keeps the session: each loop checks in once.
  app.server.on("GET", "/desktop/tasks", testing::Reply::json("{}", 401));
  app.sign_in_to();
  apply_prefs_update(*app.app.state, {.computer_access = true, .data_access = false});
  computer::rearm_computer_loop(app.app);
  auto check_ins = [&] { return app.requests_to("/desktop/device"); };
  ASSERT_TRUE(app.wait_until([&] { return app.requests_to("/desktop/tasks").size() == 1; }));
  ASSERT_EQ(check_ins().size(), 1u);

  const std::pair<bool, const char*> steps[] = {{true, "ticked"}, {false, "unticked"}};
  for (const auto& [data, step] : steps) {
    const std::size_t before = check_ins().size();
    auto r = app.host.invoke(
        "set_prefs",
        json{{"update",
              {{"computer_access", true}, {"data_access", data}, {"auto_approve_checks", true}}}});
    ASSERT_TRUE(r) << step << ": " << r.error();
    ASSERT_TRUE(app.wait_until([&] { return check_ins().size() == before + 1; })) << step;
    EXPECT_EQ(json::parse(check_ins().back().body)["data_access"], data) << step;
    app.runtime.wait_idle();
  }
}

TEST(SetPrefs, AShortcutThatCannotBeRegisteredChangesNothing) {
  testing::TestApp t;
  ASSERT_FALSE(t.setup());
  t.shortcuts.take(*platform::parse_shortcut("Alt+K"));
  auto r =
      t.host.invoke("set_prefs", json{{"update", {{"hotkey", "Alt+K"}, {"autostart", false}}}});
  ASSERT_FALSE(r);
  EXPECT_FALSE(r.error().empty());
  EXPECT_EQ(prefs_snapshot(*t.app.state).hotkey, "CommandOrControl+Shift+Space");
  EXPECT_TRUE(prefs_snapshot(*t.app.state).autostart);
  EXPECT_EQ(t.autostart.enabled(), true);  // as set-up left it
  // The old shortcut is registered again.
  auto registered = t.shortcuts.registered();
  EXPECT_NE(std::find(registered.begin(), registered.end(),
                      *platform::parse_shortcut("CommandOrControl+Shift+Space")),
            registered.end());
}

TEST(SetPrefs, AppliesFieldsInOrderAndReturnsThePrefs) {
  testing::TestApp t;
  ASSERT_FALSE(t.setup());
  auto r = t.host.invoke("set_prefs", json{{"update",
                                            {{"hotkey", "Alt+K"},
                                             {"autostart", false},
                                             {"voice_mode", "handsfree"},
                                             {"output_device", "Speakers"},
                                             {"input_device", ""},
                                             {"speak_replies", nullptr}}}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(value(r)["hotkey"], "Alt+K");
  EXPECT_EQ(value(r)["voice_mode"], "handsfree");
  EXPECT_EQ(value(r)["speak_replies"], true);
  EXPECT_TRUE(value(r)["input_device"].is_null());
  EXPECT_EQ(t.autostart.enabled(), false);
  EXPECT_EQ(voice::output_device(*t.app.voice->player), "Speakers");
  EXPECT_EQ(server::to_json(server::load_prefs(t.data_dir() / "state.json")), value(r));

  auto bad = t.host.invoke("set_prefs", json{{"update", {{"voice_mode", "loud"}}}});
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().starts_with("invalid args `update` for command `set_prefs`: "));
}

// The sheet shows what the session says of the talk shortcut: the note of the id it was
// registered under, which follows a change of the shortcut.
TEST(ShortcutNote, IsTheNoteOfTheTalkShortcut) {
  testing::TestApp t;
  ASSERT_FALSE(t.setup());
  const auto note = [&] { return value(t.host.invoke("shortcut_note", json::object())); };
  t.shortcuts.set_note("meeting", "Your desktop runs this shortcut with Ctrl+Alt+M.");
  EXPECT_EQ(
      note(),
      (ordered{{"note", ""}, {"ask_again", false}, {"talk_bound", true}, {"meeting_bound", true}}));
  t.shortcuts.set_note("talk", "Your desktop runs this shortcut with Ctrl+Alt+T.");
  EXPECT_EQ(note(), (ordered{{"note", "Your desktop runs this shortcut with Ctrl+Alt+T."},
                             {"ask_again", false},
                             {"talk_bound", true},
                             {"meeting_bound", true}}));
  ASSERT_TRUE(t.host.invoke("set_prefs", json{{"update", {{"hotkey", "Alt+K"}}}}));
  const auto purposes = t.shortcuts.purposes();
  ASSERT_EQ(purposes.size(), 2u);
  EXPECT_EQ(purposes[0].id, "talk");
  EXPECT_EQ(purposes[1].id, "meeting");
}

// The desktop answers later than the change that asked it: each change of the talk shortcut's
// note reaches the pages as it comes, with whether the desktop may be asked again.
TEST(ShortcutNote, EachChangeReachesThePagesAsItComes) {
  testing::TestApp t;
  ASSERT_FALSE(t.setup());
  const std::string declined =
      "Your desktop didn't set up this shortcut: it was declined in the desktop's dialog.";
  const auto before = t.host.events_named("shortcut-note").size();
  t.shortcuts.set_note("talk", "Your desktop hasn't confirmed this shortcut yet.");
  t.shortcuts.set_note("talk", declined, true);
  const auto events = t.host.events_named("shortcut-note");
  ASSERT_EQ(events.size(), before + 2);
  EXPECT_EQ(events[before].payload,
            (ordered{{"note", "Your desktop hasn't confirmed this shortcut yet."},
                     {"ask_again", false},
                     {"talk_bound", true},
                     {"meeting_bound", true}}));
  EXPECT_EQ(
      events[before + 1].payload,
      (ordered{
          {"note", declined}, {"ask_again", true}, {"talk_bound", true}, {"meeting_bound", true}}));
  EXPECT_EQ(value(t.host.invoke("shortcut_note", json::object())), events.back().payload);
}

// A refusal may be asked again: the saved shortcuts are bound anew, and only while the desktop
// says it may be asked.
TEST(ShortcutNote, AskingAgainBindsTheSavedShortcutsOnlyAfterARefusal) {
  testing::TestApp t;
  ASSERT_FALSE(t.setup());
  ASSERT_TRUE(t.host.invoke("set_prefs", json{{"update", {{"hotkey", "Alt+K"}}}}));
  (void)t.shortcuts.unregister_all();  // stands for a binding the desktop dropped
  ASSERT_TRUE(t.host.invoke("ask_shortcut_again", json::object()));
  EXPECT_TRUE(t.shortcuts.registered().empty());

  t.shortcuts.set_note("talk", "Your desktop didn't set up this shortcut: it was declined.", true);
  ASSERT_TRUE(t.host.invoke("ask_shortcut_again", json::object()));
  const auto registered = t.shortcuts.registered();
  ASSERT_EQ(registered.size(), 2u);
  EXPECT_EQ(platform::shortcut_text(registered[0]), "Alt+K");
  EXPECT_EQ(platform::shortcut_text(registered[1]), "Control+Shift+M");
}

TEST(SetPrefs, AMessageNestedTooDeepIsRefusedBeforeAnythingChanges) {
  testing::TestApp t;
  ASSERT_FALSE(t.setup());
  const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
  auto r = t.host.invoke_message(R"({"cmd":"set_prefs","args":{"update":{"other":)" + deep +
                                 R"(,"autostart":false}}})");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "invalid command message");
  EXPECT_TRUE(prefs_snapshot(*t.app.state).autostart);
}

TEST(SetPrefs, TheMessageTextIsReadAsStrictlyAsThePreferencesFile) {
  testing::TestApp t;
  ASSERT_FALSE(t.setup());
  const server::Prefs before = prefs_snapshot(*t.app.state);
  auto send = [&](const std::string& update) {
    return t.host.invoke_message(R"({"cmd":"set_prefs","args":{"update":)" + update + "}}");
  };
  const std::pair<std::string, std::string> refused[] = {
      {R"({"autostart":false,"autostart":false})", "duplicate field `autostart`"},
      {R"({"other":1,"speak_replies":false,"other":2})", "duplicate field `other`"},
  };
  for (const auto& [update, complaint] : refused) {
    auto r = send(update);
    ASSERT_FALSE(r) << update;
    EXPECT_EQ(r.error(), "invalid args `update` for command `set_prefs`: " + complaint);
  }
  EXPECT_EQ(prefs_snapshot(*t.app.state), before);

  // Keys given twice inside an unknown key's value are skipped with it.
  auto r = send(R"({"other":{"a":1,"a":[{"b":1,"b":2}]},"autostart":false})");
  ASSERT_TRUE(r) << r.error();
  EXPECT_FALSE(prefs_snapshot(*t.app.state).autostart);
}

TEST(ResetComputer, RefusalsAndTheMarker) {
  {
    testing::TestApp t;
    ASSERT_FALSE(t.setup());
    t.app.meetings->state.saving = true;
    auto r = t.host.invoke("reset_computer", json::object());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Finish saving your meeting before resetting this computer.");
  }
  {
    testing::TestApp t;
    ASSERT_TRUE(server::save_session(t.credentials, {"https://a.example", "tok"}));
    ASSERT_FALSE(t.setup());
    t.app.state->voice_status_cache.with([](app::VoiceStatus& s) { s.downloading = true; });
    auto r = t.host.invoke("reset_computer", json::object());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Wait for the voice download to finish before resetting.");
    EXPECT_EQ(t.autostart.enabled(), true);
    EXPECT_TRUE(t.credentials.entry(server::kCredentialService, server::kCredentialUser));
    EXPECT_EQ(t.host.restarts(), 0);
  }
  {
    testing::TestApp t;
    ASSERT_TRUE(server::save_session(t.credentials, {"https://a.example", "tok"}));
    ASSERT_FALSE(t.setup());
    ASSERT_TRUE(t.host.invoke("reset_computer", json::object()));
    EXPECT_EQ(testing::read_file(t.data_dir() / "reset.pending"), "reset");
    EXPECT_EQ(t.autostart.enabled(), false);
    EXPECT_FALSE(t.credentials.entry(server::kCredentialService, server::kCredentialUser));
    EXPECT_EQ(t.host.restarts(), 1);
  }
  {
    testing::TestApp t;
    ASSERT_FALSE(t.setup());
    t.autostart.fail_with("no autostart folder");
    auto r = t.host.invoke("reset_computer", json::object());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "no autostart folder");
    EXPECT_FALSE(std::filesystem::exists(t.data_dir() / "reset.pending"));
  }
}

}  // namespace
}  // namespace kelvo::shell
