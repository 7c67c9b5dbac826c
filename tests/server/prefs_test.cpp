#include "server/prefs.h"

#include <sys/stat.h>

#include <thread>

#include <gtest/gtest.h>

#include "app/app_state.h"
#include "support/temp_dir.h"

namespace kelvo::server {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;

constexpr std::string_view kDefaultFile =
    "{\n"
    "  \"last_seen\": null,\n"
    "  \"hotkey\": \"CommandOrControl+Shift+Space\",\n"
    "  \"voice_mode\": \"push\",\n"
    "  \"speak_replies\": true,\n"
    "  \"autostart\": true,\n"
    "  \"conversation_id\": null,\n"
    "  \"input_device\": null,\n"
    "  \"output_device\": null,\n"
    "  \"agent_name\": null,\n"
    "  \"last_server\": null,\n"
    "  \"computer_access\": false,\n"
    "  \"data_access\": false,\n"
    "  \"auto_approve_checks\": true,\n"
    "  \"device_key\": null\n"
    "}";

TEST(PrefsFile, DefaultsAreWrittenInTheExactLayout) {
  TempDir dir;
  const auto path = dir / "nested/folder/state.json";  // missing folders are created
  ASSERT_TRUE(save_prefs(path, default_prefs()));
  EXPECT_EQ(read_file(path), kDefaultFile);
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(std::filesystem::exists(dir / "nested/folder/state.json.tmp"));
}

TEST(PrefsFile, RoundTripsEveryFieldWithEscapesAndUnicode) {
  TempDir dir;
  Prefs p;
  p.last_seen = "2026-01-02T03:04:05.123456Z";
  p.hotkey = "Alt+K";
  p.voice_mode = server::VoiceMode::Handsfree;
  p.speak_replies = false;
  p.autostart = false;
  p.conversation_id = "c\"1\\\n";
  p.input_device = "Micro \xC3\xA9t\xC3\xA9";
  p.output_device = "Speakers";
  p.agent_name = "Nova";
  p.last_server = "https://example.org";
  p.computer_access = true;
  p.data_access = true;
  p.auto_approve_checks = false;
  p.device_key = std::string(64, 'a');
  ASSERT_TRUE(save_prefs(dir / "state.json", p));
  EXPECT_NE(read_file(dir / "state.json").find("\"Micro \xC3\xA9t\xC3\xA9\""), std::string::npos);
  EXPECT_EQ(load_prefs(dir / "state.json"), p);
}

TEST(PrefsFile, PartialAndUnknownKeysLoad) {
  TempDir dir;
  // An unknown key is skipped whatever its value holds, keys given twice inside it included.
  write_file(
      dir / "state.json",
      R"({"conversation_id": "abc", "extra": {"nested": [1, 2], "a": 1, "a": {"b": 1, "b": 2}},)"
      R"( "more": [{"c": 1, "c": 2}], "last_seen": null})");
  Prefs expected = default_prefs();
  expected.conversation_id = "abc";
  EXPECT_EQ(load_prefs(dir / "state.json"), expected);
}

TEST(PrefsFile, AnyDecodingFailureGivesAllDefaults) {
  const std::string keep = R"("conversation_id": "lost", "device_key": "k", )";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"speak_replies as text", "{" + keep + R"("speak_replies": "true"})"},
      {"unknown voice mode", "{" + keep + R"("voice_mode": "loud"})"},
      {"null hotkey", "{" + keep + R"("hotkey": null})"},
      {"number for a text", "{" + keep + R"("last_server": 5})"},
      {"key given twice", "{" + keep + R"("autostart": true, "autostart": false})"},
      {"byte-order mark", "\xEF\xBB\xBF{" + keep + R"("autostart": false})"},
      {"two objects", "{" + keep + R"("autostart": false}{})"},
      {"trailing text", "{" + keep + R"("autostart": false} x)"},
      {"not an object", R"(["conversation_id", "lost"])"},
      {"invalid UTF-8", "{" + keep + "\"agent_name\": \"\xFF\"}"},
      {"empty file", ""},
      {"nested too deep",
       "{" + keep + "\"extra\": " + std::string(100'000, '[') + std::string(100'000, ']') + "}"},
  };
  for (const auto& [name, text] : cases) {
    TempDir dir;
    write_file(dir / "state.json", text);
    EXPECT_EQ(load_prefs(dir / "state.json"), default_prefs()) << name;
    EXPECT_EQ(read_file(dir / "state.json"), text) << name << ": the file is not rewritten";
  }
  TempDir dir;
  EXPECT_EQ(load_prefs(dir / "missing.json"), default_prefs());
  EXPECT_FALSE(std::filesystem::exists(dir / "missing.json"));
}

TEST(PrefsFile, TrailingWhiteSpaceIsAccepted) {
  TempDir dir;
  write_file(dir / "state.json", "{\"autostart\": false}\n\n  ");
  EXPECT_FALSE(load_prefs(dir / "state.json").autostart);
}

TEST(PrefsFile, FailedSaveLeavesTheOldFileIntact) {
  TempDir dir;
  Prefs old = default_prefs();
  old.conversation_id = "old";
  ASSERT_TRUE(save_prefs(dir / "state.json", old));
  const std::string before = read_file(dir / "state.json");

  // The temporary file cannot be written: a folder stands in its place.
  std::filesystem::create_directory(dir / "state.json.tmp");
  Prefs changed = old;
  changed.conversation_id = "new";
  auto saved = save_prefs(dir / "state.json", changed);
  ASSERT_FALSE(saved);
  EXPECT_NE(saved.error().find("state.json.tmp"), std::string::npos) << saved.error();
  EXPECT_EQ(read_file(dir / "state.json"), before);

  // state.json itself is a folder: the rename fails with the system's text.
  TempDir other;
  std::filesystem::create_directories(other / "state.json/inside");
  auto blocked = save_prefs(other / "state.json", changed);
  ASSERT_FALSE(blocked);
  EXPECT_NE(blocked.error().find("rename"), std::string::npos) << blocked.error();
  EXPECT_TRUE(std::filesystem::is_directory(other / "state.json/inside"));
}

TEST(PrefsUpdateDecoding, KnownKeysNullsAndErrors) {
  auto u = decode_prefs_update(nlohmann::json::parse(
      R"({"autostart": false, "speak_replies": null, "voice_mode": "wake", "other": 1})"));
  ASSERT_TRUE(u);
  EXPECT_EQ(u->autostart, false);
  EXPECT_FALSE(u->speak_replies);
  EXPECT_EQ(u->voice_mode, server::VoiceMode::Wake);

  EXPECT_FALSE(decode_prefs_update(nlohmann::json::parse(R"({"autostart": "no"})")));
  EXPECT_FALSE(decode_prefs_update(nlohmann::json::parse(R"({"voice_mode": "Push"})")));
  EXPECT_FALSE(decode_prefs_update(nlohmann::json::parse(R"([])")));
}

}  // namespace
}  // namespace kelvo::server
