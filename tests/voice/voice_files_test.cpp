#include "voice/voice_files.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "kelvo/settings.h"
#include "support/temp_dir.h"
#include "support/zip_fixture.h"

namespace kelvo::voice {
namespace {

namespace fs = std::filesystem;
using testing::make_zip;
using testing::write_file;
using testing::ZipEntry;

TEST(Sha256Hex, KnownDigests) {
  EXPECT_EQ(sha256_hex(std::string_view()),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex(std::string_view("abc")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(VoiceAssets, EngineThenModelFromTheSettings) {
  const auto assets = app::voice_assets();
  ASSERT_EQ(assets.size(), 2u);
  EXPECT_EQ(assets[0].label, "speech engine");
  EXPECT_EQ(assets[0].dir, "runtime");
  EXPECT_EQ(assets[0].keep, std::vector<std::string>{".so"});
  EXPECT_EQ(assets[0].sha256, settings::kVoiceEngineSha256);
  EXPECT_EQ(assets[0].url, fmt::format("https://{}/alphacep/vosk-api/releases/download/v0.3.45/"
                                       "vosk-linux-x86_64-0.3.45.zip",
                                       settings::kVoiceEngineHost));
  EXPECT_EQ(assets[1].label, "speech model");
  EXPECT_EQ(assets[1].dir, "model");
  EXPECT_TRUE(assets[1].keep.empty());
  EXPECT_EQ(assets[1].url, fmt::format("https://{}/vosk/models/vosk-model-small-en-us-0.15.zip",
                                       settings::kVoiceModelHost));
}

TEST(VoiceFilesInstalled, Table) {
  struct Case {
    const char* what;
    bool runtime_marker, model_marker_folder, copy_file, copy_folder;
    bool installed;
  };
  const Case cases[] = {
      {"all there (a folder as a marker counts)", true, true, true, false, true},
      {"no engine marker", false, true, true, false, false},
      {"no archive copy", true, true, false, false, false},
      {"the copy is a folder", true, true, false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempDir dir;
    if (c.runtime_marker) write_file(dir / ".runtime.ok", "x");
    if (c.model_marker_folder) fs::create_directories(dir / ".model.ok");
    if (c.copy_file) write_file(dir / "runtime-verified.zip", "zip");
    if (c.copy_folder) fs::create_directories(dir / "runtime-verified.zip");
    EXPECT_EQ(voice_files_installed(dir.path()), c.installed);
  }
}

TEST(VerifySpeechEngine, Table) {
  const std::string engine = make_zip({{"top/", ""},
                                       {"top/libvosk.so", "library"},
                                       {"top/lib/LIBEXTRA.SO", "extra"},
                                       {"top/vosk_api.h", "header"},
                                       {"libtop.so", "top level: skipped"}});
  struct Case {
    const char* what;
    std::string copy;    // the archive copy's content ("" : none)
    std::string digest;  // expected; empty: the copy's own
    std::vector<std::pair<std::string, std::string>> installed;
    std::string error;  // empty: success
  };
  const std::vector<std::pair<std::string, std::string>> good = {
      {"libvosk.so", "library"}, {"lib/LIBEXTRA.SO", "extra"}, {"unlisted.so", "not examined"}};
  const std::vector<Case> cases = {
      {"matching", engine, "", good, ""},
      {"no copy", "", "", good, "Download the voice files again to verify the speech engine."},
      {"copy differs from the digest", engine, std::string(64, '0'), good,
       "The speech engine archive failed its integrity check."},
      {"an uppercase digest never matches", engine, "UPPER", good,
       "The speech engine archive failed its integrity check."},
      {"copy is no archive", "junk", "", good, "Invalid speech engine archive"},
      {"an entry climbs out", make_zip({{"../libvosk.so", "x"}}), "", good,
       "Invalid speech engine path"},
      {"a drive entry", make_zip({{"C:\\top\\libvosk.so", "x"}}), "", good,
       "Invalid speech engine path"},
      {"a library missing",
       engine,
       "",
       {{"libvosk.so", "library"}},
       "The speech engine is incomplete. Download voice files again."},
      {"a library changed",
       engine,
       "",
       {{"libvosk.so", "librarY"}, {"lib/LIBEXTRA.SO", "extra"}},
       "A speech engine library changed. Download voice files again before using it."},
      {"no library entry", make_zip({{"top/vosk_api.h", "h"}}), "", good,
       "No verified speech engine libraries were found."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempDir dir;
    if (!c.copy.empty()) write_file(dir / "runtime-verified.zip", c.copy);
    for (const auto& [name, content] : c.installed) write_file(dir / "runtime" / name, content);
    std::string digest = c.digest.empty() ? sha256_hex(c.copy) : c.digest;
    if (digest == "UPPER") {
      digest = sha256_hex(c.copy);
      for (auto& ch : digest) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    }
    const auto result = verify_speech_engine_files(dir / "runtime", digest);
    if (c.error.empty()) {
      ASSERT_TRUE(result) << result.error();
      EXPECT_EQ(result->size(), 2u);
      EXPECT_EQ(result->at("libvosk.so"),
                std::vector<std::uint8_t>({'l', 'i', 'b', 'r', 'a', 'r', 'y'}));
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(), c.error);
    }
  }
  EXPECT_EQ(verify_speech_engine_files("runtime", "x").error(), "Invalid voice runtime directory");
}

}  // namespace
}  // namespace kelvo::voice
