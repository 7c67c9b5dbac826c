#include "shell/appearance.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstring>

#include "shell/account.h"
#include "support/server_app.h"

namespace kelvo::shell {
namespace {

using testing::Reply;

constexpr std::size_t kIconCap = 1'049'600;  // 1 MiB and 1 KiB

std::string png_of(const platform::Image& image) {
  png_image info;
  std::memset(&info, 0, sizeof info);
  info.version = PNG_IMAGE_VERSION;
  info.width = static_cast<png_uint_32>(image.width);
  info.height = static_cast<png_uint_32>(image.height);
  info.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  EXPECT_TRUE(png_image_write_to_memory(&info, nullptr, &size, 0, image.rgba.data(), 0, nullptr));
  std::string out(size, '\0');
  EXPECT_TRUE(
      png_image_write_to_memory(&info, out.data(), &size, 0, image.rgba.data(), 0, nullptr));
  out.resize(size);
  return out;
}

Reply bytes(std::string body) {
  return Reply::pieces(testing::BodyMode::Length, {std::move(body)});
}

struct Appearance : ::testing::Test {
  Appearance() {
    t.sign_in_to();
    for (const auto& def : t.context.windows)
      if (def.label == "main") {
        EXPECT_TRUE(t.host.create_window(def, false));
      }
  }
  std::optional<platform::Image> main_icon() {
    t.host.drain();
    return t.host.window("main")->icon;
  }
  testing::ServerApp t;
};

TEST_F(Appearance, Checks) {
  using S = std::vector<std::string>;
  for (const auto& v : S{"1", "abcXYZ09", std::string(64, 'a')})
    EXPECT_TRUE(is_valid_appearance_version(v)) << v;
  for (const auto& v : S{"", "1.2", "a-b", "a b", "\xC3\xA9", std::string(65, 'a')})
    EXPECT_FALSE(is_valid_appearance_version(v)) << v;
  for (const auto& n : S{"model.glb", "a b.obj", "caf\xC3\xA9.png", "x", std::string(100, 'n')})
    EXPECT_TRUE(is_valid_character_file_name(n)) << n;
  for (const auto& n : S{"", ".hidden", "a/b", "a\\b", "c:d", "a<b", "a>b", "a\"b", "a|b", "a?b",
                         "a*b", "tab\tname", "del\x7F", "c1\xC2\x85", std::string(101, 'n')})
    EXPECT_FALSE(is_valid_character_file_name(n)) << n;
}

TEST_F(Appearance, IconWithoutAUsableVersionIsTheDefault) {
  for (const char* v : {static_cast<const char*>(nullptr), "", "v.1"}) {
    auto icon = t.host.invoke("appearance_icon",
                              {{"version", v ? nlohmann::json(v) : nlohmann::json(nullptr)}});
    ASSERT_TRUE(icon) << icon.error();
    EXPECT_TRUE(std::get<platform::Bytes>(*icon).empty());
    ASSERT_TRUE(main_icon());
    EXPECT_EQ(main_icon()->rgba, t.context.default_window_icon->rgba);
  }
  EXPECT_TRUE(t.server.requests().empty());
}

TEST_F(Appearance, IconIsDownloadedOnceAndSetOnTheMainWindow) {
  const platform::Image picture = testing::solid_picture(200, 100, 50);
  const std::string png = png_of(picture);
  t.server.on("GET", "/appearance/icon", bytes(png));
  for (int i = 0; i < 2; ++i) {
    auto icon = t.host.invoke("appearance_icon", {{"version", "v7"}});
    ASSERT_TRUE(icon) << icon.error();
    EXPECT_EQ(std::get<platform::Bytes>(*icon), platform::Bytes(png.begin(), png.end()));
    ASSERT_TRUE(main_icon());
    EXPECT_EQ(main_icon()->rgba, picture.rgba);
    (void)t.host.set_window_icon(
        "main", platform::Image{1, 1, {0, 0, 0, 0}});  // the cached read sets it again
  }
  auto sent = t.requests_to("/appearance/icon");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].target, "/appearance/icon?v=v7");

  // Bytes that are no picture are still returned; the window keeps its icon.
  t.server.on("GET", "/appearance/icon", bytes("not a png"));
  auto odd = t.host.invoke("appearance_icon", {{"version", "v8"}});
  ASSERT_TRUE(odd);
  EXPECT_EQ(std::get<platform::Bytes>(*odd).size(), 9u);
  EXPECT_EQ(main_icon()->width, 1);
}

TEST_F(Appearance, FilesAreCachedPerServerAndWorkSignedOut) {
  t.server.on("GET", "/appearance/files/a b.glb", bytes("model"));
  auto file = t.host.invoke("appearance_file", {{"name", "a b.glb"}, {"version", "3"}});
  ASSERT_TRUE(file) << file.error();
  EXPECT_EQ(t.requests_to("/appearance/files/a b.glb")[0].target,
            "/appearance/files/a%20b.glb?v=3");

  // Signed out (the last server is the one the file came from): the cache answers alone.
  (void)record_sign_in_server(*t.app.state, t.server.url());
  t.app.state->current_session.set(std::nullopt);
  auto cached = t.host.invoke("appearance_file", {{"name", "a b.glb"}, {"version", "3"}});
  ASSERT_TRUE(cached) << cached.error();
  EXPECT_EQ(std::get<platform::Bytes>(*cached), platform::Bytes({'m', 'o', 'd', 'e', 'l'}));
  EXPECT_EQ(t.server.requests().size(), 1u);
  auto missing = t.host.invoke("appearance_file", {{"name", "other.glb"}, {"version", "3"}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Sign in to Kelvo first.");

  // Another server with the same name and version is asked itself.
  testing::AgentServer other;
  other.on("GET", "/appearance/files/a b.glb", bytes("other model"));
  t.sign_in_to(&other);
  auto theirs = t.host.invoke("appearance_file", {{"name", "a b.glb"}, {"version", "3"}});
  ASSERT_TRUE(theirs);
  EXPECT_EQ(std::get<platform::Bytes>(*theirs).size(), 11u);

  // An ended session empties the cache.
  end_session(t.app);
  EXPECT_EQ(t.app.appearance_cache.entries(), 0u);

  for (auto [name, version] :
       {std::pair{".glb", "3"}, {"a/b", "3"}, {"a\\b", "3"}, {"c:d", "3"}, {"a.glb", "3.1"}}) {
    auto refused = t.host.invoke("appearance_file", {{"name", name}, {"version", version}});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Invalid character file.");
  }
}

// Each command downloads under its own cap on the bytes received, the icon's the small one
// (1 MiB and 1 KiB); how a cap counts is
// ApiClient.DownloadCappedAcceptsTheCapAndRefusesOneByteMore.
TEST_F(Appearance, DownloadCapsCountTheBytes) {
  t.server.on("GET", "/appearance/icon", bytes(std::string(kIconCap, 'x')));
  auto exact = t.host.invoke("appearance_icon", {{"version", "1"}});
  ASSERT_TRUE(exact) << exact.error();
  EXPECT_EQ(std::get<platform::Bytes>(*exact).size(), kIconCap);

  t.server.on("GET", "/appearance/icon", bytes(std::string(kIconCap + 1, 'x')));
  auto over = t.host.invoke("appearance_icon", {{"version", "2"}});
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), "This file is larger than Kelvo allows.");
  EXPECT_EQ(t.app.appearance_cache.entries(), 1u);  // a failure leaves the cache as it was

  // A character file may be larger than an icon.
  t.server.on("GET", "/appearance/files/big.glb", bytes(std::string(kIconCap + 1, 'x')));
  auto file = t.host.invoke("appearance_file", {{"name", "big.glb"}, {"version", "1"}});
  ASSERT_TRUE(file) << file.error();
  EXPECT_EQ(std::get<platform::Bytes>(*file).size(), kIconCap + 1);
}

TEST_F(Appearance, ARedirectIsAFailedDownloadNotTheFile) {
  Reply moved = Reply::text("<html><body>" + std::string(400, '.') + "</body></html>", 302);
  moved.headers = {{"Location", "/elsewhere"}};
  t.server.on("GET", "/appearance/icon", moved);
  t.server.on("GET", "/appearance/files/a.glb", moved);
  (void)t.host.set_window_icon("main", platform::Image{1, 1, {0, 0, 0, 0}});
  auto icon = t.host.invoke("appearance_icon", {{"version", "1"}});
  ASSERT_FALSE(icon);
  EXPECT_EQ(icon.error(), "Kelvo returned an error (302).");
  auto file = t.host.invoke("appearance_file", {{"name", "a.glb"}, {"version", "1"}});
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error(), "Kelvo returned an error (302).");
  EXPECT_EQ(t.app.appearance_cache.entries(), 0u);
  EXPECT_EQ(main_icon()->width, 1);
}

TEST(AppearanceCache, ClearsAllWhenTheBudgetWouldBeExceeded) {
  for (std::size_t added : {10, 11}) {
    app::AppearanceCache cache;
    cache.insert({"s", app::AppearanceKey::Kind::CharacterFile, "1", "big"},
                 std::string(app::kAppearanceCacheBudget - 10, 'x'));
    cache.insert({"s", app::AppearanceKey::Kind::Icon, "1", ""}, std::string(added, 'y'));
    EXPECT_EQ(cache.entries(), added == 10 ? 2u : 1u);
    EXPECT_EQ(cache.cached_bytes(), added == 10 ? app::kAppearanceCacheBudget : 11u);
  }
}

TEST_F(Appearance, DescriptionPassesThrough) {
  t.server.on("GET", "/appearance",
              Reply::json(R"({"theme":{"accent":"#fff"},"icon":{"version":"v1"}})"));
  auto json = t.host.invoke("appearance", nlohmann::json::object());
  ASSERT_TRUE(json) << json.error();
  EXPECT_EQ(std::get<nlohmann::ordered_json>(*json)["icon"]["version"], "v1");
  t.server.on("GET", "/appearance", Reply::json("{}", 401));
  auto ended = t.host.invoke("appearance", nlohmann::json::object());
  ASSERT_FALSE(ended);
  EXPECT_FALSE(t.app.state->current_session.get());
}

}  // namespace
}  // namespace kelvo::shell
