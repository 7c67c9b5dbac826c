#include "shell/setup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "kelvo/settings.h"
#include "platform/fake/fake_audio_host.h"
#include "server/auth/address.h"
#include "server/session_store.h"
#include "support/end_watch.h"
#include "support/log_capture.h"
#include "support/test_app.h"

namespace kelvo::shell {
namespace {

using testing::read_file;
using testing::TestApp;
using testing::write_file;

TEST(LaunchedHidden, OnlyTheExactArgument) {
  const std::vector<std::pair<std::vector<std::string>, bool>> cases = {
      {{}, false},           {{"--hidden"}, true},    {{"--other", "--hidden"}, true},
      {{"--HIDDEN"}, false}, {{"--hidden=1"}, false}, {{"--hiddenx"}, false},
      {{"-hidden"}, false},  {{"--hidde"}, false},    {{"\xFF--hidden"}, false},
  };
  for (const auto& [args, hidden] : cases) EXPECT_EQ(launched_hidden(args), hidden);
}

TEST(Setup, StepFailuresEndSetUpOrAreIgnored) {
  struct Case {
    const char* name;
    std::function<void(TestApp&)> arrange;
    testing::TestAppOptions options;
    bool fails;
  };
  const std::vector<Case> cases = {
      {"no log folder: runs without a log", [](TestApp&) {}, {.log_folder = false}, false},
      {"log folder cannot be created: ignored",
       [](TestApp& t) { write_file(t.dir / "logs", "a file where the folder should be"); },
       {},
       false},
      {"no application data folder: fails", [](TestApp&) {}, {.data_folder = false}, true},
      {"unreadable preferences: defaults",
       [](TestApp& t) { write_file(t.data_dir() / "state.json", "{"); },
       {},
       false},
      {"credential store down without reset: signed out",
       [](TestApp& t) {
         t.credentials.fail_with(platform::StoreFailure{platform::StoreFailure::NoService, "down"});
       },
       {},
       false},
      {"reset whose credential clear fails: fails",
       [](TestApp& t) {
         write_file(t.data_dir() / "reset.pending", "reset");
         t.credentials.fail_with(platform::StoreFailure{platform::StoreFailure::Failed, "denied"});
       },
       {},
       true},
      {"a window that cannot be created: fails",
       [](TestApp& t) { t.host.fail_window("overlay"); },
       {},
       true},
  };
  for (const auto& c : cases) {
    TestApp t(c.options);
    c.arrange(t);
    auto error = t.setup();
    EXPECT_EQ(error.has_value(), c.fails) << c.name << (error ? ": " + *error : "");
  }
}

TEST(Setup, ResetClearsEverythingAndRemovesTheMarkerLast) {
  TestApp t;
  const auto data = t.data_dir();
  write_file(data / "reset.pending", "reset");
  write_file(data / "vosk/model/file", "x");
  write_file(data / "meetings/m1/chunk", "x");
  write_file(data / "state.json", R"({"conversation_id": "c"})");
  write_file(data / "state.json.tmp", "{");
  write_file(data / "keep.txt", "other files stay");
  ASSERT_TRUE(server::save_session(t.credentials, {"https://a.example", "tok"}));
  ASSERT_FALSE(t.setup());
  for (const char* gone : {"reset.pending", "vosk", "meetings", "state.json", "state.json.tmp"})
    EXPECT_FALSE(std::filesystem::exists(data / gone)) << gone;
  EXPECT_TRUE(std::filesystem::exists(data / "keep.txt"));
  EXPECT_FALSE(t.credentials.entry(server::kCredentialService, server::kCredentialUser));
  EXPECT_EQ(prefs_snapshot(*t.app.state), server::default_prefs());
  EXPECT_FALSE(t.app.state->current_session.get());
}

TEST(Setup, ResetWithNothingToDeleteOnlyRemovesTheMarker) {
  TestApp t;
  write_file(t.data_dir() / "reset.pending", "");
  ASSERT_FALSE(t.setup());
  EXPECT_FALSE(std::filesystem::exists(t.data_dir() / "reset.pending"));
  EXPECT_FALSE(std::filesystem::exists(t.data_dir() / "state.json"));
}

TEST(Setup, FailedResetKeepsTheMarkerAndTheFiles) {
  TestApp t;
  write_file(t.data_dir() / "reset.pending", "reset");
  write_file(t.data_dir() / "state.json", "{}");
  t.credentials.fail_with(platform::StoreFailure{platform::StoreFailure::Failed, "denied"});
  auto error = t.setup();
  ASSERT_TRUE(error);
  EXPECT_EQ(*error, "Couldn't clear your sign-in from the keychain: denied");
  EXPECT_TRUE(std::filesystem::exists(t.data_dir() / "reset.pending"));
  EXPECT_TRUE(std::filesystem::exists(t.data_dir() / "state.json"));
}

TEST(Setup, SessionFillsTheLastServerInMemoryOnly) {
  TestApp t;
  write_file(t.data_dir() / "state.json", R"({"autostart": false})");
  ASSERT_TRUE(server::save_session(t.credentials, {"https://b.example", "tok"}));
  ASSERT_FALSE(t.setup());
  auto prefs = t.host.invoke("get_prefs", nlohmann::json::object());
  ASSERT_TRUE(prefs);
  auto json = std::get<nlohmann::ordered_json>(*prefs);
  EXPECT_EQ(json["last_server"], "https://b.example");
  EXPECT_EQ(json["autostart"], false);
  EXPECT_EQ(t.app.state->current_session.get()->token, "tok");
  // Set-up saves nothing; the file is written next by the first brief poll, which stores its
  // cursor (and with it the last server now in memory). The computer-task loop, signed in, would
  // keep the runtime busy: it is stopped first.
  computer::stop_computer_loop(*t.app.computer);
  t.runtime.wait_idle();
  const auto saved = nlohmann::json::parse(read_file(t.data_dir() / "state.json"));
  EXPECT_TRUE(saved["last_seen"].is_string());
  EXPECT_EQ(saved["autostart"], false);
}

TEST(Setup, WindowsStartHiddenAndAHiddenStartHasNoSplash) {
  for (bool hidden : {false, true}) {
    TestApp t({.args = hidden ? std::vector<std::string>{"--hidden"} : std::vector<std::string>{}});
    t.context.windows[0].visible = true;  // even a visible main definition starts hidden
    ASSERT_FALSE(t.setup());
    const std::vector<std::string> expected =
        hidden ? std::vector<std::string>{"main", "overlay"}
               : std::vector<std::string>{"main", "overlay", "splash"};
    EXPECT_EQ(t.host.window_labels(), expected);
    for (const auto& label : expected) EXPECT_FALSE(t.host.window(label)->visible) << label;
  }
}

TEST(Setup, LogsTheStartAndTheComputerAccess) {
  auto& log = testing::LogCapture::instance();
  log.clear();
  TestApp t;
  ASSERT_FALSE(t.setup());
  EXPECT_TRUE(log.contains(log::Level::Info, log::kApp, "Kelvo 0.2.41 starting"));
  EXPECT_TRUE(log.contains(log::Level::Info, log::kComputer,
                           "computer access: off, media control only (signed in: false)"));
  EXPECT_EQ(t.app.computer->generation.load(), 1u);
  EXPECT_TRUE(t.app.start_instant);
}

// The application's end ends the threads of set-up and of the runtime before it returns, and
// the voice thread's microphone threads: one whose opening hangs is let go only once the voice
// thread is seen waiting for it.
TEST(Setup, TheAppsEndEndsItsThreads) {
  auto audio = std::make_shared<platform::fake::FakeAudioHost>(
      std::vector<platform::fake::FakeEndpoint>{{.name = "Mic", .hang_start = true}});
  audio->set_default_input(0);
  const testing::WatchEndWaits watch([audio](std::thread::id) {
    if (testing::this_thread_name() == "kelvo-voice") audio->release_hanging_starts();
  });
  {
    TestApp t({.audio_host = audio});
    ASSERT_FALSE(t.setup());
    voice::send_voice_command(*t.app.voice, voice::command::MicTest{true});
    for (int i = 0; i < 5000 && audio->streams().empty(); ++i)  // the opening has begun
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_FALSE(audio->streams().empty());
    const auto running = testing::thread_names();
    for (const char* name : {"kelvo-voice", "kelvo-mic"})
      EXPECT_NE(std::find(running.begin(), running.end(), name), running.end()) << name;
  }
  const auto left = testing::thread_names();
  for (const char* name :
       {"kelvo-voice", "kelvo-mic", "kelvo-task", "kelvo-blocking", "kelvo-timers"})
    EXPECT_EQ(std::find(left.begin(), left.end(), name), left.end()) << name;
  audio->release_hanging_starts();  // an end that did not wait
}

TEST(WindowEvents, ClosingMainHidesItAndOtherWindowsClose) {
  TestApp t;
  ASSERT_FALSE(t.setup());
  ASSERT_TRUE(t.host.show_window("main"));
  EXPECT_TRUE(t.host.request_close("main"));
  EXPECT_FALSE(t.host.window("main")->visible);
  EXPECT_TRUE(t.host.has_window("main"));
  EXPECT_FALSE(t.host.request_close("overlay"));
}

// Without a tray host the tray's quit item can't be reached: closing the main window quits, and
// a hidden start shows the main window once the tray tells. A host appearing restores hiding.
TEST(WindowEvents, WithoutATrayHostClosingMainQuits) {
  struct Case {
    std::vector<std::string> args;
    std::vector<bool> hosts;  // what the tray tells, in order
    bool shown;               // the main window after the tray told
    std::optional<int> quit;  // after a close request of the main window
  };
  const std::vector<Case> cases = {
      {{"--hidden"}, {false}, true, 0},
      {{}, {false}, false, 0},  // the greeting shows the main window
      {{"--hidden"}, {true}, false, std::nullopt},
      {{"--hidden"}, {false, true}, true, std::nullopt},
      {{"--hidden"}, {true, false}, false, 0},  // only a start without a host shows it
  };
  auto& log = testing::LogCapture::instance();
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.hosts) + ::testing::PrintToString(c.args));
    TestApp t({.args = c.args});
    ASSERT_FALSE(t.setup());
    log.clear();
    for (bool present : c.hosts) t.tray.host_change(present);
    EXPECT_EQ(t.host.window("main")->visible, c.shown);
    EXPECT_EQ(log.contains(log::Level::Warn, log::kApp,
                           "tray: no StatusNotifierWatcher on the session bus, so the tray icon "
                           "is not shown; closing the main window quits Kelvo"),
              std::ranges::find(c.hosts, false) != c.hosts.end());
    EXPECT_TRUE(t.host.request_close("main"));
    EXPECT_EQ(t.host.quit_code(), c.quit);
    if (!c.quit) {
      EXPECT_FALSE(t.host.window("main")->visible);
    }
  }
}

TEST(SecondInstance, ShowsAndFocusesTheMainWindow) {
  TestApp t({.args = {"--hidden"}});
  ASSERT_FALSE(t.setup());
  t.host.second_launch({"--whatever"});
  auto main = t.host.window("main");
  EXPECT_TRUE(main->visible);
  EXPECT_TRUE(main->focused);
}

}  // namespace
}  // namespace kelvo::shell

namespace kelvo::shell {
namespace {

TEST(Setup, RetiredSessionIsSignedOutAndSavedOnce) {
  auto& log = testing::LogCapture::instance();
  log.clear();
  testing::TestApp t;
  const std::string retired = "https://" + std::string(settings::kRetiredHosts[0]);
  testing::write_file(t.data_dir() / "state.json", R"({"conversation_id": "c"})");
  ASSERT_TRUE(server::save_session(t.credentials, {retired, "tok"}));
  ASSERT_FALSE(t.setup());
  EXPECT_FALSE(t.credentials.entry(server::kCredentialService, server::kCredentialUser));
  EXPECT_FALSE(t.app.state->current_session.get());
  auto saved = server::load_prefs(t.data_dir() / "state.json");
  EXPECT_EQ(saved.last_server, server::default_server());
  EXPECT_FALSE(saved.conversation_id);
  EXPECT_TRUE(
      log.contains(log::Level::Info, log::kApp,
                   "Updated retired hosted connection; sign in at the current Kelvo address."));
}

}  // namespace
}  // namespace kelvo::shell
