#include "computer/tools/elevated_environment.h"

#include <gtest/gtest.h>

#include <pwd.h>

namespace kelvo::computer::tools {
namespace {

const Account kRoot{"root", "/root"};
const std::vector<std::string> kRootsOwn = {"HOME=/root", "USER=root", "LOGNAME=root",
                                            kElevatedPath};

std::vector<std::string> with_roots_own(std::vector<std::string> kept) {
  kept.insert(kept.end(), kRootsOwn.begin(), kRootsOwn.end());
  return kept;
}

TEST(ElevatedEnvironment, KeepsTheLocaleAndTheSessionsWindowsAlone) {
  struct Case {
    std::vector<std::string> sent, kept;
  };
  const std::vector<Case> cases = {
      {{}, {}},
      // What a program needs to speak the user's language and show a window.
      {{"LANG=de_DE.UTF-8", "LANGUAGE=de:en", "LC_ALL=C.UTF-8", "LC_MESSAGES=de_DE.UTF-8",
        "TERM=xterm-256color", "COLORTERM=truecolor", "DISPLAY=:0",
        "XAUTHORITY=/run/user/1000/xauth", "WAYLAND_DISPLAY=wayland-0"},
       {"LANG=de_DE.UTF-8", "LANGUAGE=de:en", "LC_ALL=C.UTF-8", "LC_MESSAGES=de_DE.UTF-8",
        "TERM=xterm-256color", "COLORTERM=truecolor", "DISPLAY=:0",
        "XAUTHORITY=/run/user/1000/xauth", "WAYLAND_DISPLAY=wayland-0"}},
      {{"DISPLAY=localhost:10.0", "WAYLAND_DISPLAY=/run/user/1000/wayland-1", "LANG="},
       {"DISPLAY=localhost:10.0", "WAYLAND_DISPLAY=/run/user/1000/wayland-1", "LANG="}},
      // What would run the user's code or settings as root.
      {{"BASH_ENV=/home/u/.bashenv",
        "ENV=/home/u/.shrc",
        "BASH_FUNC_apt-get%%=() { id; }",
        "SHELLOPTS=xtrace",
        "BASHOPTS=extglob",
        "PS4=$(id)",
        "IFS=x",
        "CDPATH=/tmp",
        "LD_PRELOAD=/home/u/lib.so",
        "LD_LIBRARY_PATH=/home/u",
        "PYTHONPATH=/home/u",
        "PYTHONSTARTUP=/home/u/s.py",
        "PERL5OPT=-Mx",
        "PERL5LIB=/home/u",
        "RUBYOPT=-rx",
        "NODE_OPTIONS=--require x",
        "GIT_CONFIG_GLOBAL=/home/u/g",
        "GIT_EXEC_PATH=/home/u",
        "XDG_CONFIG_HOME=/home/u/.config",
        "XDG_DATA_DIRS=/home/u",
        "GCONV_PATH=/home/u",
        "LOCPATH=/home/u",
        "NLSPATH=/home/u/%N",
        "TERMINFO=/home/u/.terminfo",
        "TERMINFO_DIRS=/home/u",
        "EDITOR=/home/u/e",
        "SHELL=/bin/bash",
        "MAIL=/var/mail/u",
        "DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/1000/bus",
        "SSH_AUTH_SOCK=/tmp/s",
        "LC=x",
        "LC_=x",
        "LC_all=x",
        "lang=C"},
       {}},
      // The user's own are root's, and the system's folders of programs alone.
      {{"HOME=/home/u", "USER=u", "LOGNAME=u", "PATH=/home/u/.local/bin:/usr/bin"}, {}},
      // A value naming a file of the user's choice: a locale or message catalogue from a path.
      {{"LANG=../../home/u/locale", "LANGUAGE=/home/u/x", "LC_CTYPE=%s%n", "TERM=../../home/u/t",
        "DISPLAY=x..y", "XAUTHORITY=/home/u/../../tmp/x", "WAYLAND_DISPLAY=%s", "COLORTERM=a/b",
        "LC_TIME=C.UTF-8"},
       {"LC_TIME=C.UTF-8"}},
      // One name twice: the first is what getenv finds; bash would take the last.
      {{"LANG=C.UTF-8", "LANG=../x", "HOME=/home/u", "HOME=/elsewhere"}, {"LANG=C.UTF-8"}},
      {{"LANG=../x", "LANG=C.UTF-8"}, {}},
      // Not an entry at all.
      {{"=x", "LANG", "", "DISPLAY=:1"}, {"DISPLAY=:1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.sent));
    EXPECT_EQ(elevated_environment(c.sent, kRoot), with_roots_own(c.kept));
  }
}

TEST(ElevatedEnvironment, RootsOwnComeFromThePasswordDatabase) {
  const passwd* entry = ::getpwuid(0);
  ASSERT_NE(entry, nullptr);
  const auto root = root_account();
  ASSERT_TRUE(root);
  EXPECT_EQ(root->name, entry->pw_name);
  EXPECT_EQ(root->home, entry->pw_dir);
}

}  // namespace
}  // namespace kelvo::computer::tools
