#include "app/app_state.h"

#include <thread>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace kelvo::shell {
namespace {

using server::Prefs;
using server::PrefsUpdate;
using testing::TempDir;

TEST(UpdatePrefs, ApplyUpdateRules) {
  struct Case {
    const char* name;
    Prefs start;
    PrefsUpdate update;
    bool computer_access;
    bool data_access;
  };
  Prefs on = server::default_prefs();
  on.computer_access = true;
  on.data_access = true;
  const std::vector<Case> cases = {
      {"access off turns data off",
       on,
       {.computer_access = false, .data_access = true},
       false,
       false},
      {"data on while access off stays off",
       server::default_prefs(),
       {.data_access = true},
       false,
       false},
      {"both on",
       server::default_prefs(),
       {.computer_access = true, .data_access = true},
       true,
       true},
      {"data off alone", on, {.data_access = false}, true, false},
      {"access off alone", on, {.computer_access = false}, false, false},
  };
  for (const auto& c : cases) {
    TempDir dir;
    app::AppState state(dir / "state.json", std::nullopt, c.start);
    Prefs result = apply_prefs_update(state, c.update);
    EXPECT_EQ(result.computer_access, c.computer_access) << c.name;
    EXPECT_EQ(result.data_access, c.data_access) << c.name;
    EXPECT_EQ(server::load_prefs(dir / "state.json"), result) << c.name << ": saved at once";
  }
}

TEST(UpdatePrefs, DevicesEmptyMeansDefaultAndAbsentFieldsStay) {
  TempDir dir;
  Prefs start = server::default_prefs();
  start.input_device = "Mic";
  start.output_device = "Speakers";
  start.hotkey = "Alt+K";
  app::AppState state(dir / "state.json", std::nullopt, start);
  Prefs result = apply_prefs_update(state, {.input_device = "", .auto_approve_checks = false});
  EXPECT_FALSE(result.input_device);
  EXPECT_EQ(result.output_device, "Speakers");
  EXPECT_EQ(result.hotkey, "Alt+K");
  EXPECT_FALSE(result.auto_approve_checks);

  // An empty update still saves once and changes nothing.
  std::filesystem::remove(dir / "state.json");
  EXPECT_EQ(apply_prefs_update(state, {}), result);
  EXPECT_EQ(server::load_prefs(dir / "state.json"), result);
}

TEST(UpdatePrefs, FailedSaveKeepsTheChangeInMemoryAndLogs) {
  auto& log = testing::LogCapture::instance();
  log.clear();
  TempDir dir;
  std::filesystem::create_directories(dir / "state.json/blocked");
  app::AppState state(dir / "state.json", std::nullopt, server::default_prefs());
  Prefs result = set_conversation(state, "c1");
  EXPECT_EQ(result.conversation_id, "c1");
  EXPECT_EQ(prefs_snapshot(state).conversation_id, "c1");
  bool logged = false;
  for (const auto& r : log.records())
    logged |= r.level == log::Level::Warn && r.target == log::kApp &&
              r.message.starts_with("couldn't save prefs: ");
  EXPECT_TRUE(logged);
}

TEST(UpdatePrefs, FamilyChangesOnlyTheirFields) {
  TempDir dir;
  Prefs start = server::default_prefs();
  start.conversation_id = "c0";
  app::AppState state(dir / "state.json", std::nullopt, start);
  EXPECT_EQ(record_sign_in_server(state, "https://a.example").conversation_id, std::nullopt);
  EXPECT_EQ(prefs_snapshot(state).last_server, "https://a.example");
  EXPECT_EQ(set_selected_conversation(state, "c2").conversation_id, "c2");
  EXPECT_EQ(clear_conversation(state).conversation_id, std::nullopt);
  EXPECT_EQ(set_last_seen(state, "t").last_seen, "t");
  EXPECT_EQ(save_voice_mode(state, server::VoiceMode::Wake).voice_mode, server::VoiceMode::Wake);
  EXPECT_EQ(save_device_key(state, "k").device_key, "k");
  EXPECT_EQ(set_conversation_from_stream(state, "c3").conversation_id, "c3");
  EXPECT_EQ(set_conversation(state, std::nullopt).conversation_id, std::nullopt);
  EXPECT_EQ(server::load_prefs(dir / "state.json"), prefs_snapshot(state));
}

TEST(UpdatePrefs, ConcurrentChangesLeaveAFileEqualToMemory) {
  TempDir dir;
  app::AppState state(dir / "state.json", std::nullopt, server::default_prefs());
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i) {
        if (t % 2)
          set_conversation(state, fmt::format("c{}-{}", t, i));
        else
          apply_prefs_update(state, {.autostart = (i % 2 == 0), .computer_access = (t % 4 == 0)});
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(server::load_prefs(dir / "state.json"), prefs_snapshot(state));
  EXPECT_FALSE(std::filesystem::exists(dir / "state.json.tmp"));
}

TEST(AgentName, BlankIsKelvoAndStoredIsNotTrimmed) {
  const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
      {std::nullopt, "Kelvo"}, {"", "Kelvo"}, {" \t ", "Kelvo"}, {" Nova ", " Nova "}};
  for (const auto& [stored, expected] : cases) {
    Prefs p = server::default_prefs();
    p.agent_name = stored;
    app::AppState state("/nonexistent/state.json", std::nullopt, p);
    EXPECT_EQ(agent_name(state), expected);
  }
}

TEST(AppStateInit, VoiceStatusStartsFromTheStoredMode) {
  Prefs p = server::default_prefs();
  p.voice_mode = server::VoiceMode::Handsfree;
  app::AppState state("/nonexistent/state.json", std::nullopt, p);
  EXPECT_EQ(to_json(state.voice_status_cache.get()).dump(),
            R"({"mode":"handsfree","assets_ready":false,"wake_ready":false,"downloading":false,)"
            R"("reason":null,"rest":"awake","wake_phrase":"","wake_note":null,"agent_name":""})");
}

}  // namespace
}  // namespace kelvo::shell
