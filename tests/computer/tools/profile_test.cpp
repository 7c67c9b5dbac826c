#include "computer/tools/profile.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <fmt/format.h>

#include "support/temp_dir.h"

namespace kelvo::computer::tools {
namespace {

namespace fs = std::filesystem;
using kelvo::testing::TempDir;
using kelvo::testing::write_file;
using nlohmann::json;

void touch_executable(const fs::path& path) {
  write_file(path, "#!/bin/sh\n");
  fs::permissions(path, fs::perms::owner_all);
}

TEST(ProfileScan, ApplicationsFromTheXdgDataFolders) {
  TempDir t;
  const fs::path system = t / "system", local = t / "local", user = t / "user";
  write_file(system / "applications" / "firefox-esr.desktop", "");
  write_file(system / "applications" / "kde4" / "okular.desktop", "");
  write_file(system / "applications" / "a" / "b" / "two-below.desktop", "");
  write_file(system / "applications" / "a" / "b" / "c" / "three-below.desktop", "");
  write_file(system / "applications" / "Shout.DESKTOP", "");
  write_file(system / "applications" / "readme.txt", "");
  write_file(system / "applications" / "folder.desktop" / "inner.desktop", "");
  write_file(system / "applications" / ".desktop", "");
  write_file(local / "applications" / "firefox-esr.desktop", "");
  write_file(local / "applications" / "Zed.desktop", "");
  write_file(user / "applications" / "zed.desktop", "");
  fs::create_directories(t / "elsewhere");
  write_file(t / "elsewhere" / "linked.desktop", "");
  fs::create_directory_symlink(t / "elsewhere", user / "applications" / "link");
  write_file(user / "recently-used.xbel", R"(<?xml version="1.0"?>
<xbel version="1.0">
  <bookmark href="file:///home/u/Reports/Q3%20report.pdf" added="x"><info/></bookmark>
  <bookmark added="x" href='file:///home/u/a&amp;b.txt'/>
  <bookmark href="file:///home/u/Projects/" modified="x"/>
  <bookmark href="file:///home/u/Q3%20report.pdf"/>
</xbel>)");
  ::setenv("XDG_DATA_DIRS",
           fmt::format("{}:relative/share:{}", system.string(), local.string()).c_str(), 1);
  ::setenv("XDG_DATA_HOME", user.c_str(), 1);

  const TaskOutcome outcome = scan_profile(t / "home");
  ASSERT_TRUE(outcome.ok);
  const json& data = *outcome.data;
  EXPECT_EQ(data["apps"], json({"", "Zed", "firefox-esr", "inner", "okular", "two-below", "zed"}));
  EXPECT_EQ(data["recent_files"], json({"Q3 report.pdf", "a&b.txt", "Projects", "Q3 report.pdf"}));
  EXPECT_EQ(
      outcome.output,
      "Profile scan: 7 app name(s), folder names and dev tools (names only, no file contents).");
  EXPECT_EQ(data["folders"], (json{{"desktop", json::array()},
                                   {"documents", json::array()},
                                   {"downloads", json::array()},
                                   {"home", json::array()}}));
}

TEST(ProfileScan, TheMachineWideFoldersFillTheListFirst) {
  TempDir t;
  for (int i = 0; i < 320; ++i)
    write_file(t / "system" / "applications" / fmt::format("app{:03}.desktop", i), "");
  write_file(t / "user" / "applications" / "AAA.desktop", "");
  ::setenv("XDG_DATA_DIRS", (t / "system").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (t / "user").c_str(), 1);
  const json data = *scan_profile(t / "home").data;
  ASSERT_EQ(data["apps"].size(), 300u);
  EXPECT_EQ(data["apps"][0], "app000");
  EXPECT_EQ(data["apps"][299], "app299");
  EXPECT_EQ(data["recent_files"], json::array());
}

TEST(ProfileScan, FolderNamesAndRecentItemsStopAtTheirLimits) {
  TempDir t;
  const fs::path home = t / "home";
  for (int i = 0; i < 150; ++i) fs::create_directories(home / fmt::format("f{:03}", i));
  fs::create_directories(home / "Documents" / "Taxes");
  fs::create_directories(home / "Documents" / ".hidden");
  fs::create_directories(home / "Documents" / "Work");
  write_file(home / "Documents" / "file.txt", "");
  fs::create_directory_symlink(home / "Documents" / "Work", home / "Documents" / "link");
  const std::vector<std::string> all = folder_names(home);
  EXPECT_EQ(all.size(), 100u);
  EXPECT_TRUE(std::is_sorted(all.begin(), all.end()));
  EXPECT_EQ(folder_names(home / "Documents"), (std::vector<std::string>{"Taxes", "Work"}));
  EXPECT_TRUE(folder_names(t / "missing").empty());

  std::string xbel = "<xbel>";
  for (int i = 0; i < 80; ++i) xbel += fmt::format("<bookmark href=\"file:///d/item{}.odt\"/>", i);
  const std::vector<std::string> recent = recent_names(xbel + "</xbel>");
  ASSERT_EQ(recent.size(), 50u);
  EXPECT_EQ(recent.front(), "item0.odt");
  EXPECT_EQ(recent.back(), "item49.odt");
}

TEST(ProfileScan, RecentItemsAreTheFileNamesOfLocalItemsOnly) {
  struct Case {
    const char* href;
    const char* name;  // empty: left out
  };
  const std::vector<Case> cases = {
      {"file:///home/u/Reports/Q3%20report.pdf", "Q3 report.pdf"},
      {"FILE:///home/u/upper.txt", "upper.txt"},
      {"file://localhost/home/u/on-host.txt", "on-host.txt"},
      {"file:/home/u/one-slash.txt", "one-slash.txt"},
      {"file:///home/u/Projects/", "Projects"},
      {"file:///home/u/what%3F%23.txt", "what?#.txt"},
      {"file:///home/u/notes.txt?line=3", "notes.txt"},
      {"file:///home/u/page.html#part", "page.html"},
      {"file:///home/u/caf%C3%A9.txt", "caf\u00e9.txt"},
      {"https://mail.example.com/inbox/page?token=s3cr3t", ""},
      {"http://example.com/", ""},
      {"sftp://host/home/u/remote.txt", ""},
      {"smb://server/share/doc.odt", ""},
      {"recent:///1a2b", ""},
      {"/home/u/no-scheme.txt", ""},
      {"files:///home/u/other-scheme.txt", ""},
      {"file://server", ""},
      {"file:///", ""},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> names =
        recent_names(fmt::format("<xbel><bookmark href=\"{}\"/></xbel>", c.href));
    if (*c.name == '\0') {
      EXPECT_TRUE(names.empty()) << c.href << " gave " << (names.empty() ? "" : names[0]);
    } else {
      EXPECT_EQ(names, std::vector<std::string>{c.name}) << c.href;
    }
  }

  // Items left out do not count towards the fifty.
  std::string xbel = "<xbel>";
  for (int i = 0; i < 60; ++i) {
    xbel += fmt::format("<bookmark href=\"https://example.com/p{}?token=t\"/>", i);
    xbel += fmt::format("<bookmark href=\"file:///d/item{}.odt\"/>", i);
  }
  const std::vector<std::string> recent = recent_names(xbel + "</xbel>");
  ASSERT_EQ(recent.size(), 50u);
  EXPECT_EQ(recent.front(), "item0.odt");
  EXPECT_EQ(recent.back(), "item49.odt");
}

TEST(ProfileScan, DeveloperToolsAreExecutableFilesOnPath) {
  TempDir t;
  touch_executable(t / "bin" / "git");
  touch_executable(t / "bin" / "python3");
  write_file(t / "bin" / "node", "not executable");
  fs::create_directories(t / "bin" / "docker");
  touch_executable(t / "real" / "code-bin");
  fs::create_directories(t / "other");
  fs::create_symlink(t / "real" / "code-bin", t / "other" / "code");
  const std::string saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", fmt::format("{}::{}", (t / "bin").string(), (t / "other").string()).c_str(), 1);
  const json tools = (*scan_profile(t / "home").data)["dev_tools"];
  EXPECT_EQ(
      tools,
      (json{{"code", true}, {"docker", false}, {"git", true}, {"node", false}, {"python", true}}));
  ::unsetenv("PATH");
  EXPECT_FALSE(tool_on_path("git"));
  ::setenv("PATH", saved_path.c_str(), 1);
}

}  // namespace
}  // namespace kelvo::computer::tools
