#include "shell/voice_settings.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "support/log_capture.h"
#include "support/test_app.h"

namespace kelvo::shell {
namespace {

using nlohmann::json;
using testing::write_file;

void install_voice_files(const std::filesystem::path& vosk) {
  write_file(vosk / ".runtime.ok", std::string(64, 'a'));
  std::filesystem::create_directories(vosk / ".model.ok");  // a folder counts as present
  write_file(vosk / "runtime-verified.zip", "zip");
}

class RecordingItem final : public platform::TrayMenuItem {
 public:
  void set_text(std::string_view t) override { text = t; }
  void set_checked(bool c) override { checked = c; }
  std::string text;
  bool checked = false;
};

TEST(VoiceStatusReason, Table) {
  struct Case {
    const char* name;
    server::VoiceMode mode;
    bool files;
    std::optional<std::string> problem;
    app::RestState rest;
    std::optional<std::string> reason;
  };
  const std::string download =
      "Download the voice files in Settings to use \xE2\x80\x9CHey Kelvo\xE2\x80\x9D.";
  const std::vector<Case> cases = {
      {"push without files", server::VoiceMode::Push, false, std::nullopt, app::RestState::Awake,
       std::nullopt},
      {"push with a mic problem", server::VoiceMode::Push, false, "no mic", app::RestState::Awake,
       std::nullopt},
      {"wake without files", server::VoiceMode::Wake, false, std::nullopt, app::RestState::Awake,
       download},
      {"wake with a mic problem", server::VoiceMode::Wake, false, "no mic", app::RestState::Awake,
       "no mic"},
      {"asleep hides the mic problem", server::VoiceMode::Wake, false, "no mic",
       app::RestState::Asleep, download},
      {"handsfree with a mic problem", server::VoiceMode::Handsfree, false, "no mic",
       app::RestState::Standby, "no mic"},
      {"handsfree without files", server::VoiceMode::Handsfree, false, std::nullopt,
       app::RestState::Awake, std::nullopt},
  };
  for (const auto& c : cases) {
    testing::TestApp t;
    ASSERT_FALSE(t.setup());
    if (c.files) install_voice_files(t.data_dir() / "vosk");
    save_voice_mode(*t.app.state, c.mode);
    t.app.state->rest.set(c.rest);
    t.app.state->mic_problem.set(c.problem);
    auto status = t.host.invoke("voice_status", json::object());
    ASSERT_TRUE(status) << c.name;
    auto j = std::get<nlohmann::ordered_json>(*status);
    EXPECT_EQ(j["reason"].is_null() ? std::nullopt : std::optional(j["reason"].get<std::string>()),
              c.reason)
        << c.name;
    EXPECT_EQ(j["wake_phrase"], "Hey Kelvo");
    EXPECT_EQ(j["agent_name"], "Kelvo");
  }
}

TEST(VoiceStatusReason, DownloadingAndStaleDownloadTexts) {
  testing::TestApp t;
  ASSERT_FALSE(t.setup());
  save_voice_mode(*t.app.state, server::VoiceMode::Wake);
  t.app.state->voice_status_cache.with([](app::VoiceStatus& s) { s.downloading = true; });
  refresh_voice_status(t.app);
  EXPECT_EQ(t.app.state->voice_status_cache.get().reason,
            "Downloading the voice files\xE2\x80\xA6");
  EXPECT_TRUE(t.app.state->voice_status_cache.get().downloading);  // a rebuild keeps it

  t.app.state->voice_status_cache.with([](app::VoiceStatus& s) {
    s.downloading = false;
    s.reason = "Download failed";
  });
  install_voice_files(t.data_dir() / "vosk");
  refresh_voice_status(t.app);
  EXPECT_FALSE(t.app.state->voice_status_cache.get().reason);  // "Download..." texts go
  t.app.state->voice_status_cache.with([](app::VoiceStatus& s) { s.reason = "engine broke"; });
  refresh_voice_status(t.app);
  EXPECT_EQ(t.app.state->voice_status_cache.get().reason, "engine broke");  // others stay
  EXPECT_TRUE(t.app.state->voice_status_cache.get().assets_ready);
}

TEST(VoiceMode, ChoosingSavesTicksTheTrayAndRenamesTheWakeItem) {
  testing::TestApp t;
  ASSERT_FALSE(t.setup());
  auto push = std::make_shared<RecordingItem>();
  auto wake = std::make_shared<RecordingItem>();
  auto hands = std::make_shared<RecordingItem>();
  t.app.tray_modes =
      std::make_unique<app::TrayModes>(app::TrayModes{{{server::VoiceMode::Push, push},
                                                       {server::VoiceMode::Wake, wake},
                                                       {server::VoiceMode::Handsfree, hands}}});
  save_agent_name(*t.app.state, "Nova");
  ASSERT_TRUE(t.host.invoke("choose_voice_mode", json{{"mode", "handsfree"}}));
  EXPECT_EQ(server::load_prefs(t.data_dir() / "state.json").voice_mode,
            server::VoiceMode::Handsfree);
  EXPECT_FALSE(push->checked);
  EXPECT_FALSE(wake->checked);
  EXPECT_TRUE(hands->checked);
  EXPECT_EQ(wake->text, "Voice: \xE2\x80\x9CHey Nova\xE2\x80\x9D");
  auto events = t.host.events_named("voice-status");
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().payload["mode"], "handsfree");

  auto bad = t.host.invoke("choose_voice_mode", json{{"mode", "loud"}});
  ASSERT_FALSE(bad);
  EXPECT_EQ(prefs_snapshot(*t.app.state).voice_mode, server::VoiceMode::Handsfree);
}

TEST(VoiceStatus, ARefreshOffTheMainThreadLeavesTheTrayToTheMainThread) {
  // As load_wake_word's refresh, a task, while set-up builds the tray on the main thread.
  testing::TestApp t;
  ASSERT_FALSE(t.setup());
  t.runtime.wait_idle();
  t.host.drain();
  auto wake = std::make_shared<RecordingItem>();
  t.app.tray_modes =
      std::make_unique<app::TrayModes>(app::TrayModes{{{server::VoiceMode::Wake, wake}}});
  save_agent_name(*t.app.state, "Nova");
  std::thread task([&] { refresh_voice_status(t.app); });
  task.join();
  EXPECT_EQ(wake->text, "");  // the task touched no tray handle
  save_agent_name(*t.app.state, "Orla");
  refresh_voice_status(t.app);  // on the main thread: at once
  EXPECT_EQ(wake->text, "Voice: \xE2\x80\x9CHey Orla\xE2\x80\x9D");
  t.host.drain();  // the task's renaming reads the newest status, not its own
  EXPECT_EQ(wake->text, "Voice: \xE2\x80\x9CHey Orla\xE2\x80\x9D");
}

TEST(LoadWakeWord, ThreeFailedAttemptsLeaveTheLastError) {
  auto& log = testing::LogCapture::instance();
  testing::TestApp t;
  t.app.timing.wake_retry = std::chrono::milliseconds(1);
  ASSERT_FALSE(t.setup());
  t.runtime.wait_idle();  // the run that set-up started
  log.clear();
  save_voice_mode(*t.app.state, server::VoiceMode::Wake);
  install_voice_files(t.data_dir() / "vosk");
  load_wake_word(t.app);
  int failures = 0;
  for (const auto& r : log.records())
    failures += r.message.starts_with("voice: wake word failed to load: ");
  EXPECT_EQ(failures, 3);
  EXPECT_EQ(t.app.state->voice_status_cache.get().reason,
            "The speech engine archive failed its integrity check.");
  EXPECT_FALSE(t.app.state->wake_loading.load());
}

// Asked for while both pools are busy and no thread can start, the load (or the engine's loading,
// which the task waits for) waits for a thread and runs once threads start again; it is not left
// marked as running.
TEST(LoadWakeWord, AskedForWhileNoThreadCanStartItLoadsLater) {
  auto& log = testing::LogCapture::instance();
  testing::TestApp t;
  t.app.timing.wake_retry = std::chrono::milliseconds(1);
  ASSERT_FALSE(t.setup());
  t.runtime.wait_idle();
  log.clear();
  save_voice_mode(*t.app.state, server::VoiceMode::Wake);
  install_voice_files(t.data_dir() / "vosk");
  std::optional<testing::BusyThread> task, blocking;
  task.emplace([&](auto fn) { t.runtime.spawn(std::move(fn)); });
  blocking.emplace([&](auto fn) { t.runtime.spawn_blocking(std::move(fn)); });
  t.threads->set(testing::ThreadGate::Mode::Refuse);
  spawn_load_wake_word(t.app);
  ASSERT_TRUE(t.threads->wait_refused(1));
  t.threads->set(testing::ThreadGate::Mode::Start);
  task.reset();
  blocking.reset();
  const auto failures = [&log] {
    int n = 0;
    for (const auto& r : log.records())
      n += r.message.starts_with("voice: wake word failed to load: ");
    return n;
  };
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while ((failures() < 3 || t.app.state->wake_loading.load()) &&
         std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(failures(), 3);
  EXPECT_FALSE(t.app.state->wake_loading.load());
  EXPECT_EQ(t.app.state->voice_status_cache.get().reason,
            "The speech engine archive failed its integrity check.");
}

TEST(LoadWakeWord, ASecondRunEndsAtOnceWithoutAnEvent) {
  testing::TestApp t;
  ASSERT_FALSE(t.setup());
  t.runtime.wait_idle();
  t.app.state->wake_loading.store(true);  // one is running
  const auto before = t.host.events_named("voice-status").size();
  load_wake_word(t.app);
  EXPECT_EQ(t.host.events_named("voice-status").size(), before);
  EXPECT_TRUE(t.app.state->wake_loading.load());
}

TEST(LoadWakeWord, PushModeOrMissingFilesLoadNothing) {
  auto& log = testing::LogCapture::instance();
  testing::TestApp t;
  ASSERT_FALSE(t.setup());
  t.runtime.wait_idle();
  log.clear();
  load_wake_word(t.app);  // push mode
  save_voice_mode(*t.app.state, server::VoiceMode::Wake);
  load_wake_word(t.app);  // no voice files
  for (const auto& r : log.records()) EXPECT_FALSE(r.message.starts_with("voice: wake word"));
  EXPECT_FALSE(t.app.state->wake_word.get());
}

}  // namespace
}  // namespace kelvo::shell

namespace kelvo::shell {
namespace {

TEST(VoiceMode, WakeFromTheTrayOpensSettingsOnlyWithoutVoiceFiles) {
  for (bool files : {false, true}) {
    testing::TestApp t;
    ASSERT_FALSE(t.setup());
    if (files) install_voice_files(t.data_dir() / "vosk");
    t.tray.choose("mode_wake");
    EXPECT_EQ(prefs_snapshot(*t.app.state).voice_mode, server::VoiceMode::Wake);
    EXPECT_EQ(t.host.events_named("open-settings").size(), files ? 0u : 1u);
    EXPECT_EQ(t.host.window("main")->visible, !files);
  }
}

}  // namespace
}  // namespace kelvo::shell
