#include "platform/linux/page_server.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvo::platform::linux_impl {
namespace {

std::vector<std::uint8_t> packed(std::string_view text) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
  size_t size = out.size();
  BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                        reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data());
  out.resize(size);
  return out;
}

const std::vector<std::uint8_t> kIndex = packed("<p>index</p>");
const std::vector<std::uint8_t> kScript = packed("let x = 1;");
const std::uint8_t kDamaged[] = {0xff, 0x00};
const platform::Asset kAssets[] = {
    {"/index.html", "text/html", kIndex, 12},
    {"/assets/a-1.js", "text/javascript", kScript, 10},
    {"/broken.css", "text/css", kDamaged, 4},
};
const platform::AssetTable kTable{kAssets};

TEST(PageServer, ServesAssetsOfOurOriginOnly) {
  struct Case {
    const char* uri;
    int status;
    const char* mime;
    const char* body;
  } cases[] = {
      {"kelvo://app/", 200, "text/html", "<p>index</p>"},
      {"kelvo://app/index.html", 200, "text/html", "<p>index</p>"},
      {"kelvo://app/index.html#overlay", 200, "text/html", "<p>index</p>"},
      {"kelvo://app/assets/a-1.js?v=2", 200, "text/javascript", "let x = 1;"},
      {"kelvo://app/assets/a%2D1.js", 200, "text/javascript", "let x = 1;"},
      {"kelvo://app/assets/a%2", 404, "text/plain", "Not found"},
      {"kelvo://app/assets/missing.js", 404, "text/plain", "Not found"},
      {"kelvo://app/assets/../index.html", 404, "text/plain", "Not found"},
      {"kelvo://app/assets/a-1.js/", 404, "text/plain", "Not found"},
      {"kelvo://other/index.html", 404, "text/plain", "Not found"},
      {"http://app/index.html", 404, "text/plain", "Not found"},
      {"kelvo://app/broken.css", 500, "text/plain", "the embedded page /broken.css is damaged"},
  };
  for (const auto& c : cases) {
    const PageResponse r = serve_page(kTable, c.uri);
    EXPECT_EQ(r.status, c.status) << c.uri;
    EXPECT_EQ(r.mime, c.mime) << c.uri;
    EXPECT_EQ(std::string(r.body.begin(), r.body.end()), c.body) << c.uri;
  }
}

TEST(PageServer, OwnPages) {
  EXPECT_TRUE(is_own_page("kelvo://app/"));
  EXPECT_TRUE(is_own_page("kelvo://app/index.html#splash"));
  for (const char* uri : {"kelvo://app", "kelvo://apps/", "kelvo://app.example/", "KELVO://app/",
                          "http://kelvo://app/", "file:///kelvo://app/", "about:blank", ""})
    EXPECT_FALSE(is_own_page(uri)) << uri;
  EXPECT_EQ(page_path("kelvo://app/a/b.js?x#y"), "/a/b.js");
  EXPECT_EQ(page_path("kelvo://app/#splash"), "/index.html");
  EXPECT_EQ(page_path("https://example.com/"), "");
  EXPECT_EQ(page_path("kelvo://app/a%20b%2Fc.png"), "/a b/c.png");
  for (const char* broken : {"kelvo://app/a%2", "kelvo://app/a%zz", "kelvo://app/a%00b"})
    EXPECT_EQ(page_path(broken), "") << broken;
}

}  // namespace
}  // namespace kelvo::platform::linux_impl
