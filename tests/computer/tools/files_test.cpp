#include "computer/tools/files.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fuse.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "computer/tools/home_fixture.h"
#include "computer/tools/private_mount.h"

namespace kelvo::computer::tools {
namespace {

namespace fs = std::filesystem;
using kelvo::testing::write_file;
using nlohmann::json;

TEST(ReadFile, HoldsAtMost200KBAndRefusesZeroBytes) {
  HomeFixture f;
  const std::string note = "\n[Only the first 200 KB are shown.]";
  const std::string full(kTextHeld, 'a');
  struct Case {
    std::string name, content, output;
    std::size_t bytes;
    bool truncated;
  };
  const std::vector<Case> cases = {
      {"empty", "", "", 0, false},
      {"exact", full, full, kTextHeld, false},
      {"over", full + "b", full + note, kTextHeld, true},
      {"zero_after_held", full + std::string(1, '\0'), full + note, kTextHeld, true},
      {"invalid", "ok\xff", "ok\xEF\xBF\xBD", 3, false},
      // A two-byte character cut at the boundary becomes one U+FFFD.
      {"cut", std::string(kTextHeld - 1, 'a') + "\xC3\xA9z",
       std::string(kTextHeld - 1, 'a') + "\xEF\xBF\xBD" + note, kTextHeld, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(f.home / c.name, c.content);
    const TaskOutcome outcome = read_file("~/" + c.name, f.home);
    ASSERT_TRUE(outcome.ok) << outcome.error;
    EXPECT_EQ(outcome.output, c.output);
    EXPECT_EQ(*outcome.data,
              (json{{"bytes", c.bytes}, {"path", f.in(c.name)}, {"truncated", c.truncated}}));
    EXPECT_FALSE(outcome.exit_code);
  }

  write_file(f.home / "image.png", std::string("\x89PNG\0\0", 6));
  EXPECT_EQ(read_file("~/image.png", f.home).error,
            f.in("image.png") + " looks like a binary file, so Kelvo won't read it as text.");
}

TEST(ReadFile, OnlyRegularFilesAndNeverWaitsOnAFifo) {
  HomeFixture f;
  fs::create_directories(f.home / "folder");
  ASSERT_EQ(::mkfifo((f.home / "pipe").c_str(), 0600), 0);

  const TaskOutcome folder = read_file("~/folder", f.home);
  EXPECT_EQ(folder.error, "Couldn't open " + f.in("folder") + ": " + os_error_text(EISDIR));
  EXPECT_FALSE(folder.data);
  EXPECT_EQ(read_file("~/pipe", f.home).error,
            "Couldn't open " + f.in("pipe") + ": not a regular file");
  EXPECT_EQ(read_file("~/missing", f.home).error, kPathUnavailable);
  EXPECT_EQ(read_file("", f.home).error, "No file path was given.");
}

TEST(ReadFile, AFolderSwappedForALinkAfterTheCheckIsNotFollowed) {
  HomeFixture f;
  write_file(f.home / "dir" / "notes.txt", "inside");
  write_file(f.outside / "notes.txt", "outside secret");

  auto checked = open_allowed_path("~/dir/notes.txt", f.home);
  ASSERT_TRUE(checked.has_value());
  fs::rename(f.home / "dir", f.home / "dir_old");
  fs::create_directory_symlink(f.outside, f.home / "dir");

  EXPECT_EQ(read_allowed_file(*checked).output, "inside");
  EXPECT_EQ(read_file("~/dir/notes.txt", f.home).error, kOutsideOrProtected);
}

TEST(ListFiles, EntriesPassThePathRulesAndStopAt500) {
  HomeFixture f;
  fs::create_directories(f.home / "many");
  for (int i = 0; i < 500; ++i) write_file(f.home / "many" / fmt::format("f{}", i), "");
  const TaskOutcome exact = list_files("~/many", f.home);
  ASSERT_TRUE(exact.ok);
  EXPECT_EQ(exact.output, "500 item(s) in " + f.in("many"));
  EXPECT_EQ((*exact.data)["entries"].size(), 500u);
  EXPECT_FALSE((*exact.data)["truncated"]);

  write_file(f.home / "many" / "f500", "");
  const TaskOutcome over = list_files("~/many", f.home);
  EXPECT_EQ(over.output, "500 item(s) in " + f.in("many") + " (first 500 shown)");
  EXPECT_EQ((*over.data)["entries"].size(), 500u);
  EXPECT_TRUE((*over.data)["truncated"]);
}

TEST(ListFiles, KindsSizesTimesAndWhatIsLeftOut) {
  HomeFixture f;
  const fs::path dir = f.home / "work";
  write_file(dir / "a.txt", "hello");
  fs::create_directories(dir / "sub");
  write_file(dir / ".ssh" / "id", "k");
  write_file(dir / "site.pem", "k");
  write_file(dir / ".config" / "x", "k");
  write_file(f.outside / "o.txt", "o");
  fs::create_symlink(f.outside / "o.txt", dir / "out_link");
  fs::create_symlink(dir / "nowhere", dir / "dangling");
  fs::create_directory_symlink(dir / "sub", dir / "sub_link");
  const timespec times[2] = {{0, UTIME_OMIT}, {1700000000, 999999999}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "a.txt").c_str(), times, 0), 0);

  const TaskOutcome outcome = list_files(" ~/work ", f.home);
  ASSERT_TRUE(outcome.ok) << outcome.error;
  EXPECT_EQ(outcome.output, "3 item(s) in " + dir.string());
  std::map<std::string, json> by_name;
  for (const json& entry : (*outcome.data)["entries"]) by_name[entry["name"]] = entry;
  ASSERT_EQ(by_name.size(), 3u);
  EXPECT_EQ(
      by_name["a.txt"],
      (json{
          {"kind", "file"}, {"modified", "2023-11-14T22:13:20Z"}, {"name", "a.txt"}, {"size", 5}}));
  EXPECT_EQ(by_name["sub"]["kind"], "dir");
  EXPECT_TRUE(by_name["sub"]["size"].is_null());
  EXPECT_EQ(by_name["sub_link"]["kind"], "file");
  EXPECT_EQ(by_name["sub_link"]["size"], (dir / "sub").string().size());  // the link's own size

  fs::create_directories(f.home / "empty");
  EXPECT_EQ(list_files("~/empty", f.home).output, "0 item(s) in " + f.in("empty"));
  EXPECT_EQ(list_files("~/work/a.txt", f.home).error,
            "Couldn't open " + (dir / "a.txt").string() + ": " + os_error_text(ENOTDIR));
  EXPECT_EQ(list_files("/etc", f.home).error, kOutsideOrProtected);
  EXPECT_EQ(list_files("", f.home).error, "No folder path was given.");
}

TEST(FindFiles, NameTest) {
  const std::vector<std::tuple<std::string, std::string, bool>> cases = {
      {"report", "quarterly report.docx", true},
      {"*.pdf", "a.pdf", true},
      {"*.pdf", "a.pdf.bak", false},
      {"q*report", "quarterly report.docx", false},
      {"q*report*", "quarterly report.docx", true},
      {"a*a", "a", false},
      {"a*a", "aa", true},
      {"*", "anything", true},
      {"**", "", true},
      {"a**b*c", "axxbyyc", true},
      {"?", "what?", true},
      {"?", "what", false},
  };
  for (const auto& [pattern, name, expected] : cases) {
    EXPECT_EQ(name_matches(pattern, name), expected) << pattern << " / " << name;
  }
}

std::vector<std::string> names_of(const json& matches, const fs::path& base) {
  std::vector<std::string> names;
  for (const json& m : matches)
    names.push_back(fs::path(m.get<std::string>()).lexically_relative(base));
  std::sort(names.begin(), names.end());
  return names;
}

TEST(FindFiles, WalksSixLevelsSkipsLinksProtectedAndUnenteredFolders) {
  HomeFixture f;
  fs::path deep = f.home;
  for (int level = 1; level <= 7; ++level) {
    deep /= fmt::format("d{}", level);
    write_file(deep / fmt::format("Match{}.TXT", level), "");
  }
  write_file(f.home / "node_modules" / "modules_inside.txt", "");
  write_file(f.home / ".git" / "git_inside", "");
  fs::create_directories(f.home / "Match_dir.txt" / "Library");
  write_file(f.home / "Match_dir.txt" / "Library" / "match_lib.txt", "");
  write_file(f.home / ".ssh" / "match_key.txt", "");
  write_file(f.home / "match.pem", "");
  write_file(f.outside / "match_out.txt", "");
  fs::create_directory_symlink(f.outside, f.home / "match_link.txt");
  fs::create_directory_symlink(f.outside, f.home / "elsewhere");

  const TaskOutcome outcome = find_files("MATCH*.txt", "", f.home);
  ASSERT_TRUE(outcome.ok) << outcome.error;
  EXPECT_EQ(
      names_of((*outcome.data)["matches"], f.home),
      (std::vector<std::string>{"Match_dir.txt", "d1/Match1.TXT", "d1/d2/Match2.TXT",
                                "d1/d2/d3/Match3.TXT", "d1/d2/d3/d4/Match4.TXT",
                                "d1/d2/d3/d4/d5/Match5.TXT", "d1/d2/d3/d4/d5/d6/Match6.TXT"}));
  EXPECT_EQ((*outcome.data)["base"], f.home.string());
  EXPECT_EQ((*outcome.data)["pattern"], "MATCH*.txt");
  EXPECT_EQ(outcome.output, "7 match(es) for \"MATCH*.txt\" under " + f.home.string());

  // Folders named like the pattern are reported, their contents left alone.
  EXPECT_EQ((*find_files("modules", "", f.home).data)["matches"],
            json::array({f.in("node_modules")}));
  EXPECT_EQ((*find_files("git", "~", f.home).data)["matches"], json::array({f.in(".git")}));
}

TEST(FindFiles, StopsAt200MatchesOnlyWhenMoreFollow) {
  HomeFixture f;
  for (int i = 0; i < 200; ++i) write_file(f.home / "exact" / fmt::format("hit{}", i), "");
  const TaskOutcome exact = find_files("hit", "~/exact", f.home);
  EXPECT_EQ((*exact.data)["matches"].size(), 200u);
  EXPECT_FALSE((*exact.data)["truncated"]);

  write_file(f.home / "exact" / "hit200", "");
  const TaskOutcome over = find_files("hit", "~/exact", f.home);
  EXPECT_TRUE((*over.data)["truncated"]);
  EXPECT_EQ(over.output, "200 match(es) for \"hit\" under " + f.in("exact") + " (first 200 shown)");
}

TEST(FindFiles, BaseRules) {
  HomeFixture f;
  write_file(f.home / "a.txt", "");
  EXPECT_EQ(find_files("", "~", f.home).error, "No search pattern was given.");
  EXPECT_EQ(find_files("a", "/etc", f.home).error, kOutsideOrProtected);
  EXPECT_EQ(find_files("a", "~/.ssh", f.home).error, kProtectedAsWritten);
  write_file(f.home / "docs" / "Ärger Über Σ.TXT", "");
  EXPECT_EQ((*find_files("äRGER üBER σ", "~/docs", f.home).data)["matches"],
            json::array({f.in("docs/Ärger Über Σ.TXT")}));
  const TaskOutcome file_base = find_files("a", "~/a.txt", f.home);
  EXPECT_TRUE(file_base.ok);
  EXPECT_EQ(file_base.output, "0 match(es) for \"a\" under " + f.in("a.txt"));
}

TEST(FileTools, NeverCrossIntoAnotherMountBelowTheHomeFolder) {
  HomeFixture f;
  write_file(f.home / "own_match.txt", "mine");
  write_file(f.outside / "match_top.txt", "outside");
  write_file(f.outside / "inner" / "match_deep.txt", "outside");
  fs::create_directories(f.home / "match_mnt");
  fs::create_symlink(f.home / "match_mnt" / "match_top.txt", f.home / "into_mount");

  const PrivateMountRun run = with_bind_mount(f.outside, f.home / "match_mnt", [&] {
    json seen;
    seen["read"] = read_file("~/match_mnt/match_top.txt", f.home).error;
    seen["read_link"] = read_file("~/into_mount", f.home).error;
    seen["list"] = list_files("~/match_mnt/inner", f.home).error;
    seen["find_base"] = find_files("match", "~/match_mnt", f.home).error;
    const TaskOutcome home_list = list_files("~", f.home);
    seen["home_entries"] = json::array();
    for (const json& entry : (*home_list.data)["entries"])
      seen["home_entries"].push_back(entry["name"]);
    seen["found"] = names_of((*find_files("match", "~", f.home).data)["matches"], f.home);
    return seen.dump();
  });
  if (!run.skipped.empty()) GTEST_SKIP() << "no private mount namespace here: " << run.skipped;
  const json seen = json::parse(run.result, nullptr, false);
  ASSERT_FALSE(seen.is_discarded()) << "the mounted part did not finish";
  for (const char* refused : {"read", "read_link", "list", "find_base"})
    EXPECT_EQ(seen[refused], kOtherMount) << refused;
  // The mount point is no entry the rules let through; the search tests its name but stays out.
  EXPECT_EQ(seen["home_entries"], json::array({"own_match.txt"}));
  EXPECT_EQ(seen["found"], json::array({"match_mnt", "own_match.txt"}));
}

// What the search's hook does before it opens a folder: once, a bind mount onto that folder.
struct MountOnOpen {
  static inline std::string folder, source, failed;
  static void mount_once(const std::string& path) {
    if (path != folder) return;
    folder.clear();
    if (::mount(source.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) != 0)
      failed = std::strerror(errno);
  }
};

TEST(FileTools, TheSearchStaysOutOfAMountMadeAfterItReadTheFolder) {
  HomeFixture f;
  write_file(f.home / "own_match.txt", "mine");
  write_file(f.home / "match_dir" / "inner.txt", "mine");
  write_file(f.outside / "match_top.txt", "outside");
  fs::create_directories(f.home / "unused");
  // A namespace of its own (bound onto itself), where the mount that comes later stays.
  const PrivateMountRun run = with_bind_mount(f.home / "unused", f.home / "unused", [&] {
    MountOnOpen::folder = f.in("match_dir");
    MountOnOpen::source = f.outside.string();
    search_before_opening = &MountOnOpen::mount_once;
    json seen;
    seen["found"] = names_of((*find_files("match", "~", f.home).data)["matches"], f.home);
    search_before_opening = nullptr;
    seen["failed"] = MountOnOpen::failed;
    return seen.dump();
  });
  if (!run.skipped.empty()) GTEST_SKIP() << "no private mount namespace here: " << run.skipped;
  const json seen = json::parse(run.result, nullptr, false);
  ASSERT_FALSE(seen.is_discarded()) << "the mounted part did not finish";
  ASSERT_EQ(seen["failed"], "");
  EXPECT_EQ(seen["found"], json::array({"match_dir", "own_match.txt"}));
}

// A file system that is mounted and answers nothing but its start: what a hung network mount
// is to whoever asks it. The first question that reaches it is noted, and the connection is
// then cut, so that the asker gets an error in place of waiting for good.
class SilentFileSystem {
 public:
  // Mounts it onto `target` (in a mount namespace of the caller's own); an empty `failed` when
  // it is up.
  explicit SilentFileSystem(const fs::path& target) {
    device_ = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (device_ < 0 || ::pipe2(stop_, O_CLOEXEC) != 0) {
      failed = fmt::format("/dev/fuse: {}", std::strerror(errno));
      return;
    }
    const std::string options = fmt::format("fd={},rootmode=40000,user_id={},group_id={}", device_,
                                            ::geteuid(), ::getegid());
    if (::mount("kelvo-silent", target.c_str(), "fuse", MS_NOSUID | MS_NODEV, options.c_str()) !=
        0) {
      failed = fmt::format("mounting a FUSE file system: {}", std::strerror(errno));
      return;
    }
    serving_ = std::thread([this] { serve(); });
  }
  ~SilentFileSystem() { stop(); }

  // The operation codes of the questions it was asked (none but its start is answered).
  std::vector<std::uint32_t> stop() {
    if (serving_.joinable()) {
      const char byte = 0;
      if (::write(stop_[1], &byte, 1) != 1) std::abort();
      serving_.join();
    }
    for (int* fd : {&device_, &stop_[0], &stop_[1]}) {
      if (*fd >= 0) ::close(*fd);
      *fd = -1;
    }
    return asked_;
  }

  std::string failed;

 private:
  void serve() {
    std::vector<char> buffer(FUSE_MIN_READ_BUFFER + 65536);
    while (true) {
      pollfd ready[2] = {{device_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
      if (::poll(ready, 2, -1) < 0 && errno == EINTR) continue;
      if (ready[1].revents != 0) return;
      const ssize_t n = ::read(device_, buffer.data(), buffer.size());
      if (n < static_cast<ssize_t>(sizeof(fuse_in_header))) return;
      fuse_in_header in{};
      std::memcpy(&in, buffer.data(), sizeof in);
      if (in.opcode != FUSE_INIT) {
        asked_.push_back(in.opcode);
        ::close(device_);  // the connection ends: the question fails at once
        device_ = -1;
        return;
      }
      // The shortest start answer every kernel takes.
      struct {
        fuse_out_header head;
        char init[FUSE_COMPAT_22_INIT_OUT_SIZE];
      } answer{};
      fuse_init_out init{};
      init.major = FUSE_KERNEL_VERSION;
      init.minor = FUSE_KERNEL_MINOR_VERSION;
      init.max_write = 4096;
      std::memcpy(answer.init, &init, sizeof answer.init);
      answer.head.len = sizeof answer;
      answer.head.unique = in.unique;
      if (::write(device_, &answer, sizeof answer) != static_cast<ssize_t>(sizeof answer)) return;
    }
  }

  int device_ = -1;
  int stop_[2] = {-1, -1};
  std::thread serving_;
  std::vector<std::uint32_t> asked_;  // by the serving thread; read after it ended
};

// A file system mounted in the listed folder that never answers is left out unasked: the
// listing learns that the entry lies on another mount before it looks at the entry.
TEST(ListFiles, AMountThatNeverAnswersIsLeftOutUnasked) {
  HomeFixture f;
  write_file(f.home / "notes.txt", "mine");
  fs::create_directories(f.home / "network");
  const PrivateMountRun run = with_bind_mount(f.home / "network", f.home / "network", [&] {
    SilentFileSystem silent(f.home / "network");
    if (!silent.failed.empty()) return json{{"skipped", silent.failed}}.dump();
    const TaskOutcome listed = list_files("~", f.home);
    json seen{{"asked", silent.stop()}, {"entries", json::array()}};
    for (const json& entry : (*listed.data)["entries"]) seen["entries"].push_back(entry["name"]);
    return seen.dump();
  });
  if (!run.skipped.empty()) GTEST_SKIP() << "no private mount namespace here: " << run.skipped;
  const json seen = json::parse(run.result, nullptr, false);
  ASSERT_FALSE(seen.is_discarded()) << "the mounted part did not finish";
  if (seen.contains("skipped")) GTEST_SKIP() << seen["skipped"].get<std::string>();
  EXPECT_EQ(seen["asked"], json::array()) << "operation codes of the questions to the mount";
  EXPECT_EQ(seen["entries"], json::array({"notes.txt"}));
}

TEST(FileTools, AColonIsAnOrdinaryCharacter) {
  HomeFixture f;
  write_file(f.home / "notes" / "meeting 10:30.txt", "agenda");
  const TaskOutcome read = read_file("~/notes/meeting 10:30.txt", f.home);
  ASSERT_TRUE(read.ok) << read.error;
  EXPECT_EQ(read.output, "agenda");
  const TaskOutcome listed = list_files("~/notes", f.home);
  ASSERT_TRUE(listed.ok) << listed.error;
  ASSERT_EQ((*listed.data)["entries"].size(), 1u);
  EXPECT_EQ((*listed.data)["entries"][0]["name"], "meeting 10:30.txt");
  EXPECT_EQ((*find_files("10:30", "", f.home).data)["matches"],
            json::array({f.in("notes/meeting 10:30.txt")}));
}

}  // namespace
}  // namespace kelvo::computer::tools
