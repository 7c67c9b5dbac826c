#include "platform/linux/xdg_autostart.h"

#include <gtest/gtest.h>

namespace kelvo::platform::linux_impl {
namespace {

TEST(XdgAutostart, ExecArgumentsAreQuotedAndEscaped) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"/usr/bin/kelvo", "/usr/bin/kelvo"},
      {"--hidden", "--hidden"},
      {"/opt/my apps/kelvo", "\"/opt/my apps/kelvo\""},
      {"/opt/a$b", "\"/opt/a\\\\$b\""},
      {"/opt/say \"hi\"", "\"/opt/say \\\\\"hi\\\\\"\""},
      {"/opt/back\\slash", "\"/opt/back\\\\\\\\slash\""},
      {"/opt/100%", "/opt/100%%"},
      {"", "\"\""},
      {"/opt/line\nbreak", std::nullopt},
  };
  for (const auto& [arg, expected] : cases) EXPECT_EQ(exec_argument(arg), expected) << arg;
}

TEST(XdgAutostart, EntryFollowsTheConfigFolder) {
  setenv("XDG_CONFIG_HOME", "/tmp/cfg", 1);
  EXPECT_EQ(XdgAutostart::entry_path(), "/tmp/cfg/autostart/com.halvern.kelvo.desktop");
  setenv("XDG_CONFIG_HOME", "relative",
         1);  // not absolute: ignored, as the base-directory rules say
  setenv("HOME", "/home/u", 1);
  EXPECT_EQ(XdgAutostart::entry_path(), "/home/u/.config/autostart/com.halvern.kelvo.desktop");
  unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace kelvo::platform::linux_impl
