#include "computer/tools/paths.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include "computer/tools/home_fixture.h"

namespace kelvo::computer::tools {
namespace {

namespace fs = std::filesystem;
using kelvo::testing::write_file;

struct Case {
  std::string text;
  std::string expected;  // "=NAME": resolves to home/NAME ("=" alone: home); else the refusal
};

TEST(PathRules, EveryRuleInOrder) {
  HomeFixture f;
  write_file(f.home / "a.txt", "a");
  write_file(f.home / "x" / "b.txt", "b");
  write_file(f.home / ".ssh" / "id", "key");
  write_file(f.home / "a:b", "stream-like");
  write_file(f.outside / "secret.txt", "s");
  fs::create_symlink(f.home / "a.txt", f.home / "link_in");
  fs::create_symlink(f.outside / "secret.txt", f.home / "link_out");
  fs::create_symlink(f.home / "nowhere", f.home / "dangling");
  fs::create_symlink(f.home / ".ssh", f.home / "keys");
  fs::create_symlink(f.home, f.root / "home_alias");

  const std::vector<Case> cases = {
      {"~", "="},
      {"  ~/a.txt \n", "=a.txt"},
      {"~\\a.txt", "=a.txt"},
      {f.in("a.txt"), "=a.txt"},
      {"\\\\?\\" + f.in("a.txt"), "=a.txt"},
      {(f.root / "home_alias" / "a.txt").string(), "=a.txt"},
      {"~/x/../a.txt", "=a.txt"},
      {"~/link_in", "=a.txt"},
      {" \\\\server\\share\\a.txt", std::string(kNetworkPathRefused)},
      {"//server/share", std::string(kNetworkPathRefused)},
      {"file:///etc/passwd", std::string(kNetworkPathRefused)},
      {"~/.ssh/id", std::string(kProtectedAsWritten)},
      {"~/.SSH/config", std::string(kProtectedAsWritten)},
      {"~/projects/.env.local", std::string(kProtectedAsWritten)},
      {"~/certs/site.PEM", std::string(kProtectedAsWritten)},
      {"~/x/../.ssh/id", std::string(kProtectedAsWritten)},
      {"~/.config/app/settings", std::string(kProtectedAsWritten)},
      {"~/.local/share/keyrings/login.keyring", std::string(kProtectedAsWritten)},
      {f.in("AppData/Roaming"), std::string(kProtectedAsWritten)},
      {"~/missing.txt", std::string(kPathUnavailable)},
      {"~/dangling", std::string(kPathUnavailable)},
      {"~name", std::string(kPathUnavailable)},
      {f.in("a.txt") + std::string(1, '\0') + "/../x", std::string(kPathUnavailable)},
      {"~/..", std::string(kOutsideOrProtected)},
      {"~/x/../../../outside/secret.txt", std::string(kOutsideOrProtected)},
      {(f.outside / "secret.txt").string(), std::string(kOutsideOrProtected)},
      {"~/link_out", std::string(kOutsideOrProtected)},
      {"~/keys/id", std::string(kOutsideOrProtected)},
      {"/proc/self/status", std::string(kOutsideOrProtected)},
      {"/etc/passwd", std::string(kOutsideOrProtected)},
      {"~/a:b", "=a:b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto result = resolve_allowed_path(c.text, f.home);
    if (c.expected.starts_with('=')) {
      ASSERT_TRUE(result.has_value()) << result.error();
      EXPECT_EQ(*result, c.expected == "=" ? f.home : f.home / c.expected.substr(1));
    } else {
      ASSERT_FALSE(result.has_value()) << *result;
      EXPECT_EQ(result.error(), c.expected);
    }
  }
}

TEST(PathRules, HomeFolderUnavailableOnlyOnceThePathExists) {
  HomeFixture f;
  write_file(f.outside / "secret.txt", "s");
  const fs::path missing_home = f.root / "gone";
  EXPECT_EQ(resolve_allowed_path((f.outside / "secret.txt").string(), missing_home).error(),
            kHomeUnavailable);
  EXPECT_EQ(resolve_allowed_path((f.outside / "nothing").string(), missing_home).error(),
            kPathUnavailable);
  EXPECT_EQ(resolve_allowed_path("~", fs::path()).error(), kPathUnavailable);
}

TEST(PathRules, ARelativePathCountsFromTheCurrentFolder) {
  HomeFixture f;
  write_file(f.home / "notes.txt", "n");
  const fs::path before = fs::current_path();
  fs::current_path(f.home);
  const auto inside = resolve_allowed_path("notes.txt", f.home);
  fs::current_path(f.outside);
  const auto elsewhere = resolve_allowed_path("notes.txt", f.home);
  fs::current_path(before);
  ASSERT_TRUE(inside.has_value());
  EXPECT_EQ(*inside, f.home / "notes.txt");
  EXPECT_EQ(elsewhere.error(), kPathUnavailable);
}

TEST(PathRules, ProtectedNamesAreWholeLowerCasedComponents) {
  const std::vector<std::pair<std::string, bool>> names = {
      {"id_rsa.pub", false},
      {".envrc", false},
      {"Library", true},
      {"server.KEY", true},
      {".env.production", true},
      {".pem", true},
      {".key", true},
      {"abc", false},
      {".PKI", true},
      {"KEYRINGS", true},
      {"Login Data", true},
      {".Password-Store", true},
      {"Schlüssel.PEM", true},
      {"ÜBER.P12", true},
      {"keyring", false},
      {"my.config", false},
      {".pgpass", true},
      {"Ordner", false},
  };
  for (const auto& [name, expected] : names) {
    EXPECT_EQ(is_protected_name(name), expected) << name;
  }
  EXPECT_TRUE(has_protected_component("/home/u/work/.Mozilla/profile"));
  EXPECT_FALSE(has_protected_component("/home/u/work/report.txt"));
}

TEST(PathRules, ExpandTilde) {
  const fs::path home = "/home/u";
  EXPECT_EQ(expand_tilde(" ~ ", home), home);
  EXPECT_EQ(expand_tilde("~/docs/a", home), home / "docs/a");
  EXPECT_EQ(expand_tilde("~\\docs", home), home / "docs");
  EXPECT_EQ(expand_tilde("~docs", home), fs::path("~docs"));
  EXPECT_EQ(expand_tilde("", home), fs::path());
}

}  // namespace
}  // namespace kelvo::computer::tools
