#include "platform/asset_table.h"
#include "context/embedded_assets.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "context/csp.h"
#include "context/embed/asset_source.h"
#include "context/embed/mime_type.h"

namespace kelvo::context {
const platform::AssetTable& fixture_pages();  // generated from tests/context/fixture_pages
}

namespace kelvo::context {
namespace {

namespace fs = std::filesystem;

std::string file_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string body(const platform::Asset& asset) {
  auto bytes = decode(asset);
  EXPECT_TRUE(bytes.has_value());
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

const fs::path kFixture = KELVO_FIXTURE_PAGES;

TEST(AssetTable, HoldsEveryFileDecodedWithItsType) {
  const platform::AssetTable& table = fixture_pages();
  ASSERT_EQ(table.assets.size(), 4u);
  struct Case {
    const char* path;
    const char* mime;
  } cases[] = {{"/assets/app.js", "text/javascript"},
               {"/assets/style.css", "text/css"},
               {"/assets/empty.txt", "application/octet-stream"}};
  for (const auto& c : cases) {
    const platform::Asset* asset = table.find(c.path);
    ASSERT_NE(asset, nullptr) << c.path;
    EXPECT_EQ(asset->mime, c.mime);
    EXPECT_EQ(body(*asset), file_text(kFixture / (c.path + 1))) << c.path;
    EXPECT_LT(asset->brotli.size(), asset->size + 8);
  }
  EXPECT_EQ(table.find("/missing.js"), nullptr);
  EXPECT_EQ(table.find("assets/app.js"), nullptr);  // paths are absolute
}

TEST(AssetTable, PagesCarryThePolicyAsTheirFirstMeta) {
  const platform::Asset* index = fixture_pages().find("/index.html");
  ASSERT_NE(index, nullptr);
  EXPECT_EQ(index->mime, "text/html");
  const std::string page = body(*index);
  const std::string meta =
      std::string("<HEAD><meta http-equiv=\"Content-Security-Policy\" content=\"") +
      std::string(kContentSecurityPolicy) + "\">";
  EXPECT_NE(page.find(meta), std::string::npos) << page;
  EXPECT_LT(page.find("Content-Security-Policy"), page.find("charset"));
  EXPECT_NE(page.find("<body>é</body>"), std::string::npos);  // bytes beyond ASCII kept
}

// The built pages carry, as their first <meta>, exactly the policy the shell sends as a header.
TEST(AssetTable, EmbeddedPageMetaIsTheServedPolicy) {
  const platform::Asset* index = embedded_pages().find("/index.html");
  ASSERT_NE(index, nullptr);
  const std::string page = body(*index);
  const std::string meta = std::string("<meta http-equiv=\"Content-Security-Policy\" content=\"") +
                           std::string(kContentSecurityPolicy) + "\">";
  EXPECT_EQ(page.find(meta), page.find("<meta")) << page;
  EXPECT_EQ(page.find("Content-Security-Policy"), page.rfind("Content-Security-Policy"));
}

TEST(AssetTable, DamagedBodyIsAnError) {
  const std::uint8_t junk[] = {0xff, 0xff, 0xff};
  const platform::Asset asset{"/x.js", "text/javascript", junk, 10};
  auto decoded = decode(asset);
  ASSERT_FALSE(decoded);
  EXPECT_EQ(decoded.error(), "the embedded page /x.js is damaged");
}

TEST(PolicyMeta, InsertedAfterHeadOrLeftAlone) {
  struct Case {
    const char* html;
    const char* starts;  // expected prefix, or null for an error
  } cases[] = {
      {"<html><head><title>t</title></head></html>",
       "<html><head><meta http-equiv=\"Content-Security-Policy\""},
      {"<head lang=\"en\">x", "<head lang=\"en\"><meta http-equiv"},
      {"<head\n>x", "<head\n><meta http-equiv"},
      {"<header></header><head>x", "<header></header><head><meta"},
      {"<head><meta http-equiv=\"Content-Security-Policy\" content=\"x\">",
       "<head><meta http-equiv=\"Content-Security-Policy\" content=\"x\">"},
      {"<html><body>no head</body></html>", nullptr},
  };
  for (const auto& c : cases) {
    auto page = embed::with_policy_meta(c.html);
    if (!c.starts) {
      EXPECT_FALSE(page) << c.html;
      continue;
    }
    ASSERT_TRUE(page) << c.html;
    EXPECT_TRUE(page->starts_with(c.starts)) << *page;
    EXPECT_EQ(page->find("Content-Security-Policy"), page->rfind("Content-Security-Policy"));
  }
}

TEST(AssetSource, EmptyOrMissingFolderIsAnError) {
  const fs::path empty = fs::path(testing::TempDir()) / "kelvo-empty-pages";
  fs::create_directories(empty);
  for (const fs::path& folder : {empty, empty / "missing"}) {
    auto source = embed::asset_table_source(folder, {"pages", true});
    EXPECT_FALSE(source) << folder;
  }
}

TEST(AssetSource, GeneratesTheNamedTable) {
  auto source = embed::asset_table_source(kFixture, {"my_pages", false});
  ASSERT_TRUE(source) << source.error();
  EXPECT_NE(source->find("const platform::AssetTable& my_pages()"), std::string::npos);
  EXPECT_NE(source->find("{\"/assets/app.js\", \"text/javascript\", kBody"), std::string::npos);
}

TEST(MimeType, ByExtension) {
  struct Case {
    const char* path;
    const char* mime;
  } cases[] = {{"/index.html", "text/html"},
               {"/a/b.JS", "text/javascript"},
               {"/f.woff2", "font/woff2"},
               {"/i.svg", "image/svg+xml"},
               {"/m.glb", "model/gltf-binary"},
               {"/noext", "application/octet-stream"},
               {"/dir.js/file", "application/octet-stream"},
               {"/x.unknown", "application/octet-stream"}};
  for (const auto& c : cases) EXPECT_EQ(embed::mime_type_for(c.path), c.mime) << c.path;
}

}  // namespace
}  // namespace kelvo::context
