#include "context/app_context.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "context/csp.h"
#include "context/embedded_assets.h"
#include "context/icon.h"
#include "context/png.h"
#include "server/base64.h"

namespace kelvo::context {
namespace {

TEST(WindowDefinition, LabelOnlyGetsTheDefaults) {
  platform::WindowDefinition def;
  def.label = "other";
  EXPECT_EQ(def.page, "index.html");
  EXPECT_EQ(def.width, 800);
  EXPECT_EQ(def.height, 600);
  EXPECT_TRUE(def.resizable && def.decorations && def.visible && def.focused && def.shadow);
  EXPECT_FALSE(def.min_width || def.max_width || def.always_on_top || def.transparent);
}

TEST(AppContext, IdentityWindowsPolicyAndPages) {
  const AppContext context = build_app_context();
  EXPECT_EQ(context.product_name, "Kelvo");
  EXPECT_EQ(context.version, "0.2.41");
  EXPECT_EQ(context.identifier, "com.halvern.kelvo");
  ASSERT_EQ(context.windows.size(), 3u);
  EXPECT_EQ(context.windows[0].label, "main");
  EXPECT_EQ(context.windows[1].label, "overlay");
  EXPECT_EQ(context.windows[2].label, "splash");
  EXPECT_EQ(context.security_policy, kContentSecurityPolicy);
  ASSERT_NE(context.assets, nullptr);
  EXPECT_NE(context.assets->find("/index.html"), nullptr);
  EXPECT_EQ(context.package.package_name, "kelvo-desktop");
  EXPECT_EQ(context.package.version.patch, 41);
  EXPECT_EQ(context.package.description.size(), 47u);
  EXPECT_EQ(context.updater.install_mode, "passive");
}

TEST(AppContext, PolicyAllowsOnlyOurOrigin) {
  const std::string policy(kContentSecurityPolicy);
  EXPECT_TRUE(policy.starts_with("default-src 'self';"));
  EXPECT_NE(policy.find("font-src 'self'"), std::string::npos);
  EXPECT_NE(policy.find("connect-src blob:"), std::string::npos);
  EXPECT_EQ(policy.find("http"), std::string::npos);
  EXPECT_EQ(policy.find("script-src"), std::string::npos);  // falls back to 'self'
}

TEST(AppContext, DefaultWindowIconIsThirtyTwoPixels) {
  const AppContext context = build_app_context();
  ASSERT_TRUE(context.default_window_icon);
  EXPECT_EQ(context.default_window_icon->width, kWindowIconSize);
  EXPECT_EQ(context.default_window_icon->height, kWindowIconSize);
  EXPECT_EQ(context.default_window_icon->rgba.size(), 32u * 32u * 4u);
  EXPECT_FALSE(context.bundle_icons.empty());
  EXPECT_FALSE(load_icon(embedded_icons(), "/31x31.png"));
  const std::uint8_t not_png[] = {1, 2, 3};
  EXPECT_FALSE(decode_png(not_png));
}

// The updater key is a minisign public-key file: a comment line naming the key id, then the
// Base64 of "Ed", the 8-byte key id and the 32-byte Ed25519 key.
TEST(AppContext, UpdaterKeyIsAMinisignPublicKey) {
  const std::string key = build_app_context().updater.pubkey;
  ASSERT_EQ(key.size(), 152u);
  const auto file_bytes = server::decode_base64(key);
  ASSERT_TRUE(file_bytes);
  const std::string file(file_bytes->begin(), file_bytes->end());
  const auto newline = file.find('\n');
  ASSERT_NE(newline, std::string::npos);
  const std::string comment = file.substr(0, newline);
  ASSERT_TRUE(comment.starts_with("untrusted comment: minisign public key "));
  std::string line = file.substr(newline + 1);
  if (line.ends_with('\n')) line.pop_back();
  const auto decoded = server::decode_base64(line);
  ASSERT_TRUE(decoded);
  ASSERT_EQ(decoded->size(), 42u);
  const std::vector<std::uint8_t>& blob = *decoded;
  EXPECT_EQ(blob[0], 'E');
  EXPECT_EQ(blob[1], 'd');
  char id[17];
  std::snprintf(id, sizeof id, "%02X%02X%02X%02X%02X%02X%02X%02X", blob[9], blob[8], blob[7],
                blob[6], blob[5], blob[4], blob[3], blob[2]);
  EXPECT_TRUE(comment.ends_with(id)) << comment;
}

}  // namespace
}  // namespace kelvo::context
