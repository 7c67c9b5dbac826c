#include "voice/voice_archive.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "support/zip_fixture.h"

namespace kelvo::voice {
namespace {

namespace fs = std::filesystem;
using testing::make_zip_bytes;
using testing::ZipEntry;

std::expected<std::size_t, std::string> extract(const std::vector<ZipEntry>& entries,
                                                const fs::path& dest,
                                                std::vector<std::string> keep = {}) {
  return extract_archive(make_zip_bytes(entries), dest, keep);
}

TEST(ExtractArchive, RefusesNamesThatLeaveTheFolder) {
  struct Case {
    std::string name;
    std::string shown;  // in the message, backslashes as slashes
  };
  const std::vector<Case> cases = {
      {"../x", "../x"},
      {"top/../x", "top/../x"},  // even when it only cancels an earlier part
      {"top\\..\\x", "top/../x"},
      {"/x", "/x"},
      {"\\x", "/x"},
      {"C:x", "C:x"},
      {"c:/x", "c:/x"},
      {"\\\\srv\\s\\x", "//srv/s/x"},
      {std::string("top/a\0b", 7), std::string("top/a\0b", 7)},  // by the stored length
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    testing::TempDir dir;
    const auto result = extract({{"top/ok.txt", "fine"}, {c.name, "bad"}}, dir / "dest");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "unsafe path in archive: " + c.shown);
    EXPECT_FALSE(fs::exists(dir / "x"));
    EXPECT_FALSE(fs::exists(dir / "dest"));  // nothing half-unpacked stays behind
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 0);
  }
}

TEST(ExtractArchive, DropsTheTopFolderAndKeepsByEnding) {
  testing::TempDir dir;
  const auto result = extract({{"top/", ""},
                               {"top/libvosk.so", "engine"},
                               {"top\\sub\\LIBEXTRA.SO", "extra"},
                               {"top/vosk_api.h", "header"},
                               {"readme.so", "a file at the top"}},
                              dir / "runtime", {".so"});
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, 2u);
  EXPECT_EQ(testing::read_file(dir / "runtime/libvosk.so"), "engine");
  EXPECT_EQ(testing::read_file(dir / "runtime/sub/LIBEXTRA.SO"), "extra");
  EXPECT_FALSE(fs::exists(dir / "runtime/vosk_api.h"));
  EXPECT_FALSE(fs::exists(dir / "runtime/readme.so"));
  EXPECT_FALSE(fs::exists(dir / "readme.so"));
}

TEST(ExtractArchive, NoKeptEntryStillMakesTheFolder) {
  testing::TempDir dir;
  const auto result = extract({{"top/notes.txt", "x"}}, dir / "a/b/runtime", {".so"});
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, 0u);
  EXPECT_TRUE(fs::is_directory(dir / "a/b/runtime"));
}

TEST(ExtractArchive, WritesASymlinkEntryAsAPlainFile) {
  testing::TempDir dir;
  const auto result = extract({{"top/link", "/etc/passwd", false, true}}, dir / "model");
  ASSERT_TRUE(result) << result.error();
  struct stat st {};
  ASSERT_EQ(::lstat((dir / "model/link").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(testing::read_file(dir / "model/link"), "/etc/passwd");
}

TEST(ExtractArchive, ABadCrcFailsAndLeavesTheOldFolder) {
  testing::TempDir dir;
  testing::write_file(dir / "model/old.txt", "old");
  const auto result = extract({{"top/a.txt", "aaaa"}, {"top/b.txt", "bbbb", true}}, dir / "model");
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().find("CRC"), std::string::npos) << result.error();
  EXPECT_EQ(testing::read_file(dir / "model/old.txt"), "old");
  EXPECT_FALSE(fs::exists(dir / "model/a.txt"));
}

TEST(ExtractArchive, ReplacesAnOlderFolderWhole) {
  testing::TempDir dir;
  testing::write_file(dir / "model/old.txt", "old");
  const auto result = extract({{"top/new.txt", "new"}}, dir / "model");
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(testing::read_file(dir / "model/new.txt"), "new");
  EXPECT_FALSE(fs::exists(dir / "model/old.txt"));
}

TEST(ExtractArchive, NotAZip) {
  testing::TempDir dir;
  const std::vector<std::uint8_t> junk{'n', 'o', 't', ' ', 'z', 'i', 'p'};
  const auto result = extract_archive(junk, dir / "model", {});
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with("bad archive: ")) << result.error();
}

TEST(EnclosedParts, Table) {
  struct Case {
    std::string name;
    std::optional<std::vector<std::string>> parts;
  };
  using P = std::vector<std::string>;
  const std::vector<Case> cases = {
      {"top/a/b", P{"top", "a", "b"}},
      {"top\\a\\b", P{"top", "a", "b"}},
      {"top/./a//b/", P{"top", "a", "b"}},
      {"top/x/../a", P{"top", "a"}},
      {"top/../../a", std::nullopt},
      {"..", std::nullopt},
      {"/a", std::nullopt},
      {"\\a", std::nullopt},
      {"C:\\a", std::nullopt},
      {"C:a", std::nullopt},
      {"\\\\?\\C:\\a", std::nullopt},
      {"\\\\srv\\share\\a", std::nullopt},
      {std::string("a\0b", 3), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(enclosed_parts(c.name), c.parts);
  }
}

}  // namespace
}  // namespace kelvo::voice
