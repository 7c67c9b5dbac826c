#include <gtest/gtest.h>

#include "shell/semver.h"

namespace kelvo::shell {
namespace {

TEST(Semver, OnlyAStrictlyNewerVersionCounts) {
  struct Case {
    const char* candidate;
    const char* running;
    bool newer;
  };
  const Case cases[] = {
      {"0.2.42", "0.2.41", true},
      {"0.2.41", "0.2.41", false},
      {"0.2.40", "0.2.41", false},
      {"0.10.0", "0.9.9", true},  // numbers, not texts
      {"1.0.0", "0.99.99", true},
      {"0.2.41", "0.2.41-beta.1", true},
      {"0.2.41-beta.1", "0.2.41", false},
      {"0.2.42-rc.1", "0.2.41", true},
      {"1.0.0-alpha.10", "1.0.0-alpha.9", true},
      {"1.0.0-alpha.beta", "1.0.0-alpha.1", true},
      {"1.0.0-alpha.1", "1.0.0-alpha", true},
      {"1.0.0-rc.1", "1.0.0-beta.11", true},
      {"0.2.41+build.7", "0.2.41", false},  // build metadata does not rank
  };
  for (const Case& c : cases) {
    const auto candidate = parse_version(c.candidate);
    const auto running = parse_version(c.running);
    ASSERT_TRUE(candidate && running) << c.candidate << " " << c.running;
    EXPECT_EQ(is_newer(*candidate, *running), c.newer) << c.candidate << " over " << c.running;
  }
}

TEST(Semver, RefusesWhatIsNotASemanticVersion) {
  for (const char* bad :
       {"", "1", "1.2", "1.2.3.4", "v1.2.3", "01.2.3", "1.2.3-", "1.2.3-01", "1.2.3-a..b", "1.2.3+",
        "1.2.x", " 1.2.3", "1.2.3 ", "99999999999999999999.0.0"})
    EXPECT_FALSE(parse_version(bad)) << bad;
  const auto v = parse_version("10.20.30-rc.1+sha.5114f85");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->major, 10u);
  EXPECT_EQ(v->patch, 30u);
  EXPECT_EQ(v->pre, (std::vector<std::string>{"rc", "1"}));
}

}  // namespace
}  // namespace kelvo::shell
