// Updates against a loopback TLS feed signed by the minisign program: the check, the download
// with its progress and its one time-out, the refusals (each logged), the memory a large
// package takes, and the installation over a copy of the program.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include "shell/updates.h"
#include "support/agent_server.h"
#include "support/http_test_access.h"
#include "support/log_capture.h"
#include "support/minisign_fixture.h"
#include "support/test_app.h"

namespace kelvo::shell {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using nlohmann::ordered_json;
using testing::AgentServer;
using testing::BodyMode;
using testing::MinisignKey;
using testing::Reply;
namespace fs = std::filesystem;

constexpr std::string_view kOldProgram = "#!/bin/sh\necho old\n";

struct Release {
  std::string version = "0.3.0";
  std::string package = std::string(100'000, 'n') + "new program";
  std::string comment{};  // the trusted comment; "timestamp:1\tversion:" + version when empty
  const MinisignKey* signer = nullptr;  // the release key when null
  bool legacy = false;
  BodyMode mode = BodyMode::Chunked;
  std::string served{};                    // the bytes served in place of the package when set
  std::optional<std::string> signature{};  // the signature file served in place of the real one
  std::string url{};  // the package's address in place of the feed's own when set
};

class Updates : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(t.setup());
    testing::write_file(program, kOldProgram);
    fs::permissions(program, fs::perms(0755));
    t.context.updater.pubkey = key.public_key_base64();
    t.app.updater.feed_url = [this] { return feed->url() + "/feed.json?check=1"; };
    t.app.updater.http = server::http::ClientTestAccess::trusting(AgentServer::test_ca_pem());
    t.app.updater.executable = program;
  }

  void publish(const Release& r) {
    const fs::path file = t.dir / "package";
    testing::write_file(file, r.package);
    const std::string signature =
        r.signature
            ? *r.signature
            : (r.signer ? *r.signer : key)
                  .sign(file, r.comment.empty() ? "timestamp:1\tversion:" + r.version : r.comment,
                        r.legacy);
    feed->on("GET", "/feed.json",
             Reply::json(json{{"version", r.version},
                              {"notes", "faster"},
                              {"url", r.url.empty() ? feed->url() + "/kelvo" : r.url},
                              {"signature", testing::to_base64(signature)}}
                             .dump()));
    const std::string body = r.served.empty() ? r.package : r.served;
    feed->on("GET", "/kelvo",
             Reply::pieces(r.mode, {body.substr(0, 40'000), body.substr(40'000, 40'000),
                                    body.substr(80'000)}));
  }

  platform::CommandResult invoke(const char* name, json args = {{"server", nullptr}}) {
    return t.host.invoke(name, std::move(args), "main", 10s);
  }

  // Nothing changed: the old program in place with nothing beside it, no restart, flag clear.
  void expect_unchanged() {
    EXPECT_EQ(testing::read_file(program), kOldProgram);
    EXPECT_EQ(
        std::distance(fs::directory_iterator(program.parent_path()), fs::directory_iterator()), 1);
    EXPECT_EQ(t.host.restarts(), 0);
    EXPECT_FALSE(t.app.updates.busy.load());
  }

  // The installation failed with `text`, which the log holds as a warning; nothing changed.
  void expect_refused(const platform::CommandResult& r, const std::string& text) {
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), text);
    EXPECT_TRUE(log.contains(log::Level::Warn, log::kApp, "install update: " + text)) << text;
    expect_unchanged();
  }

  // The updater of the running 0.2.41 with `timeout` for each exchange.
  std::expected<Updater, std::string> updater_waiting(std::chrono::milliseconds timeout) {
    return Updater::build({.endpoint = feed->url() + "/feed.json",
                           .timeout = timeout,
                           .public_key = key.public_key_base64(),
                           .running_version = "0.2.41",
                           .http = t.app.updater.http});
  }

  // How many times the package was asked for.
  std::size_t downloads() const {
    std::size_t n = 0;
    for (const auto& request : feed->requests()) n += request.path == "/kelvo";
    return n;
  }

  testing::LogCapture& log = testing::LogCapture::instance();  // before the app's own log
  testing::TestApp t;
  std::unique_ptr<AgentServer> feed = AgentServer::with_tls();
  MinisignKey key{t.dir.path(), "release"};
  fs::path program = t.dir / "bin" / "kelvo";
};

TEST_F(Updates, ChecksTellANewerVersionOnly) {
  for (const auto& [version, expected] :
       {std::pair{"0.3.0", ordered_json("0.3.0")}, std::pair{"0.2.41", ordered_json(nullptr)},
        std::pair{"0.2.41-rc.2", ordered_json(nullptr)},
        std::pair{"0.2.42-rc.1", ordered_json("0.2.42-rc.1")}}) {
    publish({.version = version});
    for (json args :
         {json{{"server", nullptr}}, json::object(), json{{"server", "https://other.example"}}}) {
      auto r = invoke("check_update", args);
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ(std::get<ordered_json>(*r), expected) << version;
    }
  }
  EXPECT_FALSE(invoke("check_update", {{"server", 5}}));

  publish({.version = "0.2.41"});
  expect_refused(invoke("install_update"), "Kelvo is already up to date.");
  EXPECT_TRUE(t.host.events_named("update-progress").empty());
}

TEST_F(Updates, AFeedThatFailsGivesTheCheckText) {
  const std::string prefix = "Could not check for updates. Check your connection and try again. ";
  struct Case {
    Reply reply;
    std::string reason;
  };
  const Case cases[] = {
      {Reply::json("{}", 500), "The update feed answered with status 500."},
      {Reply::json("{\"version\": \"0.3.0\",}"), "The update feed is not valid JSON."},
      {Reply::json("{\"version\": \"0.3.0\"}"), "The update feed has no text \"url\"."},
      {Reply::json(R"({"version": "three", "url": "u", "signature": ""})"),
       "The update feed's version three is not a semantic version."},
  };
  for (const Case& c : cases) {
    feed->on("GET", "/feed.json", c.reply);
    for (const char* command : {"check_update", "install_update"}) {
      log.clear();
      auto r = invoke(command);
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), prefix + c.reason) << command;
      const std::string line =
          std::string(command) == "check_update" ? "check update: " : "install update: ";
      EXPECT_TRUE(log.contains(log::Level::Warn, log::kApp, line + prefix + c.reason)) << command;
    }
  }
  // The feed is checked against the system's store, which does not hold the test authority.
  t.app.updater.http = nullptr;
  auto untrusted = invoke("check_update");
  ASSERT_FALSE(untrusted);
  EXPECT_TRUE(untrusted.error().starts_with(prefix + "The update server could not be reached"))
      << untrusted.error();

  t.app.updater.feed_url = [] { return std::string("not a url"); };
  auto invalid = invoke("install_update");
  ASSERT_FALSE(invalid);
  EXPECT_TRUE(invalid.error().starts_with("Invalid update URL: ")) << invalid.error();
  expect_unchanged();
}

TEST_F(Updates, InstallsTheSignedPackageAndRestarts) {
  for (const BodyMode mode : {BodyMode::Chunked, BodyMode::Length}) {
    SCOPED_TRACE(mode == BodyMode::Chunked ? "chunked" : "with length");
    testing::write_file(program, kOldProgram);
    const std::size_t events_before = t.host.events_named("update-progress").size();
    const Release release{.legacy = mode == BodyMode::Length, .mode = mode};
    publish(release);
    auto r = invoke("install_update");
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(testing::read_file(program), release.package);
    EXPECT_NE(fs::status(program).permissions() & fs::perms::owner_exec, fs::perms::none);
    EXPECT_EQ(
        std::distance(fs::directory_iterator(program.parent_path()), fs::directory_iterator()), 1);
    EXPECT_TRUE(t.app.updates.busy.load());  // until the restart ends the process

    const auto events = t.host.events_named("update-progress");
    ASSERT_GT(events.size(), events_before);
    std::uint64_t last = 0;
    for (std::size_t i = events_before; i < events.size(); ++i) {
      const auto& p = events[i].payload;
      EXPECT_GT(p["downloaded"].get<std::uint64_t>(), last);
      last = p["downloaded"].get<std::uint64_t>();
      if (mode == BodyMode::Chunked)
        EXPECT_TRUE(p["total"].is_null());
      else
        EXPECT_EQ(p["total"], release.package.size());
    }
    EXPECT_EQ(last, release.package.size());
    t.app.updates.busy = false;  // the fake shell's restart returns
  }
  EXPECT_EQ(t.host.restarts(), 2);
}

TEST_F(Updates, RefusesAPackageThatIsNotTheSignedRelease) {
  const MinisignKey other(t.dir.path(), "other");
  struct Case {
    Release release;
    std::string text;
  };
  const std::string package = Release{}.package;
  std::string tampered = package;
  tampered[70'000] ^= 0x20;
  std::string longer = package + "x";
  const Case cases[] = {
      {{.served = tampered}, "The update's signature is not valid."},
      {{.legacy = true, .served = tampered}, "The update's signature is not valid."},
      {{.served = longer}, "The update's signature is not valid."},
      {{.legacy = true, .served = longer}, "The update's signature is not valid."},
  };
  for (const Case& c : cases) {
    publish(c.release);
    expect_refused(invoke("install_update"), c.text);
  }
  publish({});
  feed->on("GET", "/kelvo", Reply::text("gone", 404));
  expect_refused(invoke("install_update"), "The update download answered with status 404.");
}

// A download that fails is told in Kelvo's words; what the transfer library said of it goes to
// the log alone.
TEST_F(Updates, ADownloadThatFailsIsToldInKelvosWords) {
  const std::string package = Release{}.package;
  Reply short_of_its_length = Reply::pieces(BodyMode::Length, {package.substr(0, 40'000)});
  short_of_its_length.length = package.size();
  short_of_its_length.close_early = true;
  Reply chunks_cut_off = Reply::pieces(BodyMode::Chunked, {package.substr(0, 40'000)});
  chunks_cut_off.close_early = true;
  std::string gone_host;
  {
    auto gone = AgentServer::with_tls();
    gone_host = gone->url();
  }
  const std::string not_web = "The update's download address is not a web address.";
  const std::string broke_off = "The update server's answer broke off before it was complete.";
  struct Case {
    std::string what;
    std::string url;              // the package's address; the feed's own when empty
    std::optional<Reply> served;  // what the feed's host answers for the package
    std::string text;
    bool fetched;  // the package was asked for (and the library's words are logged)
  };
  const Case cases[] = {
      {"a file: address", "file:///etc/hostname", std::nullopt, not_web, false},
      {"an ftp address", "ftp://127.0.0.1/kelvo", std::nullopt, not_web, false},
      {"a relative address", "kelvo", std::nullopt, not_web, false},
      {"cut off before its announced length", "", short_of_its_length, broke_off, true},
      {"chunks cut off before the last", "", chunks_cut_off, broke_off, true},
      {"a host that is gone", gone_host + "/kelvo", std::nullopt,
       "The update server could not be reached.", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    publish({.url = c.url});
    if (c.served) feed->on("GET", "/kelvo", *c.served);
    const std::size_t downloads_before = downloads();
    log.clear();
    expect_refused(invoke("install_update"), c.text);
    bool detail_logged = false;
    for (const testing::LogRecord& record : log.records())
      detail_logged |= record.level == log::Level::Warn && record.target == log::kApp &&
                       record.message.starts_with("update download failed: ") &&
                       record.message.size() > std::string_view("update download failed: ").size();
    EXPECT_EQ(detail_logged, c.fetched);
    if (c.url.empty()) {
      EXPECT_EQ(downloads(), downloads_before + 1);
    } else if (!c.fetched) {
      EXPECT_EQ(downloads(), downloads_before);
    }
  }

  // The feed itself cut off is told the same way.
  feed->on("GET", "/feed.json", short_of_its_length);
  auto check = invoke("check_update");
  ASSERT_FALSE(check);
  EXPECT_EQ(check.error(),
            "Could not check for updates. Check your connection and try again. " + broke_off);
}

TEST_F(Updates, ASignatureThatCannotServeIsRefusedBeforeTheDownload) {
  const MinisignKey other(t.dir.path(), "other");
  struct Case {
    Release release;
    std::string text;
  };
  const std::string format = "The update signature is not in minisign's format.";
  const Case cases[] = {
      {{.signature = ""}, format},
      {{.signature = "untrusted comment: x\nnot base64\ntrusted comment: y\nzz\n"}, format},
      {{.signer = &other}, "The update was signed with a different key."},
      {{.signer = &other, .legacy = true}, "The update was signed with a different key."},
      {{.comment = "timestamp:1\tversion:0.2.99"},
       "The update's signature does not name version 0.3.0."},
      {{.comment = "timestamp:1\tversion:0.3.0.1"},
       "The update's signature does not name version 0.3.0."},
  };
  for (const Case& c : cases) {
    publish(c.release);
    expect_refused(invoke("install_update"), c.text);
    EXPECT_EQ(downloads(), 0u) << c.text;
  }
}

TEST_F(Updates, AProgramFileThatCannotBeReplacedKeepsRunning) {
  publish({});
  testing::write_file(t.dir / "file", "a file, not a folder");
  t.app.updater.executable = t.dir / "file" / "kelvo";
  expect_refused(
      invoke("install_update"),
      "Kelvo can't replace " + (t.dir / "file" / "kelvo").string() + ": Not a directory.");
  EXPECT_EQ(testing::read_file(t.dir / "file"), "a file, not a folder");
  EXPECT_EQ(downloads(), 0u);  // checked before a byte is fetched
}

TEST_F(Updates, AMeetingBeforeOrDuringTheDownloadStopsTheInstallation) {
  publish({});
  t.app.meetings->state.saving = true;
  expect_refused(invoke("install_update"), "Finish saving your meeting before updating Kelvo.");
  EXPECT_TRUE(feed->requests().empty());

  t.app.meetings->state.saving = false;
  const std::string package = Release{}.package;
  feed->on("GET", "/kelvo", [this, package](const testing::RecordedRequest&) {
    std::lock_guard lock(t.app.meetings->state_mu);
    t.app.meetings->state.active = true;  // a start that was already under way
    return Reply::pieces(BodyMode::Chunked, {package});
  });
  expect_refused(invoke("install_update"),
                 "A meeting started during download. Finish it before updating.");
}

TEST_F(Updates, ASecondInstallationIsRefusedWhileTheFirstGoesOn) {
  const Release release;
  publish(release);
  std::mutex mu;
  std::condition_variable changed;
  bool downloading = false, refused = false;
  feed->on("GET", "/kelvo", [&](const testing::RecordedRequest&) {
    std::unique_lock lock(mu);
    downloading = true;
    changed.notify_all();
    changed.wait_for(lock, 10s, [&] { return refused; });
    return Reply::pieces(BodyMode::Chunked, {release.package});
  });
  std::expected<void, std::string> first;
  std::thread installing([&] { first = install_update(t.app); });
  {
    std::unique_lock lock(mu);
    EXPECT_TRUE(changed.wait_for(lock, 10s, [&] { return downloading; }));
  }
  auto second = invoke("install_update");
  {
    std::lock_guard lock(mu);
    refused = true;
    changed.notify_all();
  }
  installing.join();
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), "An update is already being installed.");
  EXPECT_TRUE(log.contains(log::Level::Warn, log::kApp,
                           "install update: An update is already being installed."));
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(testing::read_file(program), release.package);
  EXPECT_EQ(t.host.restarts(), 1);
}

TEST_F(Updates, AStalledHostFailsInOneExchangeWithinOneTimeOut) {
  const Release release;
  publish(release);
  const std::string signature = key.sign(t.dir / "package", "timestamp:1\tversion:0.3.0");
  // The package's host never answers until the test ends, or sends its head (with or without
  // a length) and then stops.
  std::mutex mu;
  std::condition_variable ended;
  bool done = false;
  Reply head_only;
  head_only.mode = BodyMode::Chunked;
  head_only.stall = true;
  Reply part_of_body = Reply::pieces(BodyMode::Chunked, {release.package.substr(0, 1000)});
  part_of_body.stall = true;
  const testing::Handler silent = [&](const testing::RecordedRequest&) {
    std::unique_lock lock(mu);
    ended.wait_for(lock, 20s, [&] { return done; });
    return Reply::text("late", 500);
  };
  const std::pair<const char*, testing::Handler> hosts[] = {
      {"never answers", silent},
      {"head, then nothing", [head_only](const testing::RecordedRequest&) { return head_only; }},
      {"part of a body, then nothing",
       [part_of_body](const testing::RecordedRequest&) { return part_of_body; }},
  };
  for (const auto& [what, handler] : hosts) {
    SCOPED_TRACE(what);
    auto stalled = AgentServer::with_tls();
    stalled->on("GET", "/kelvo", handler);
    auto updater = updater_waiting(1s);
    ASSERT_TRUE(updater) << updater.error();
    const AvailableUpdate update{"0.3.0", stalled->url() + "/kelvo", signature};
    auto file = updater->download(update, program, [](std::size_t, auto) {});
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error(), "The update server did not answer in time.");
    EXPECT_EQ(stalled->requests().size(), 1u);  // one exchange, and with it one time-out
    expect_unchanged();
    {
      std::lock_guard lock(mu);
      done = true;
    }
    ended.notify_all();
  }
}

// The peak resident memory since the mark, against the resident memory at the mark.
class MemoryMark {
 public:
  MemoryMark() : resident_(status_kib("VmRSS:")) {
    std::ofstream("/proc/self/clear_refs") << "5";  // resets the peak to the resident memory now
  }
  std::int64_t peak_above_mark_kib() const { return status_kib("VmHWM:") - resident_; }
  bool reset_worked() const { return status_kib("VmHWM:") <= resident_ + 4 * 1024; }

 private:
  static std::int64_t status_kib(std::string_view field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
      if (line.starts_with(field)) return std::stoll(line.substr(field.size()));
    return -1;
  }
  std::int64_t resident_;
};

TEST_F(Updates, APackageOfHundredsOfMegabytesIsNotHeldInMemory) {
  // 320 MiB of zeros: a sparse file for the signer, one block served over and over.
  constexpr std::size_t kBlock = 1024 * 1024;
  constexpr std::size_t kBlocks = 320;
  const fs::path file = t.dir / "large-package";
  { std::ofstream(file).flush(); }
  fs::resize_file(file, kBlock * kBlocks);
  const std::string signature = key.sign(file, "timestamp:1\tversion:0.3.0");
  for (const BodyMode mode : {BodyMode::Length, BodyMode::Chunked}) {
    SCOPED_TRACE(mode == BodyMode::Chunked ? "chunked" : "with length");
    Reply reply = Reply::pieces(mode, {});
    reply.chunks.push_back({std::string(kBlock, '\0'), 0ms, kBlocks});
    feed->on("GET", "/kelvo", reply);
    testing::write_file(program, kOldProgram);
    // No deadline near the transfer's time: this measures memory, not speed.
    auto updater = updater_waiting(30min);
    ASSERT_TRUE(updater) << updater.error();
    const AvailableUpdate update{"0.3.0", feed->url() + "/kelvo", signature};

    const MemoryMark mark;
    ASSERT_TRUE(mark.reset_worked());
    std::uint64_t received = 0;
    auto package =
        updater->download(update, program, [&](std::size_t chunk, auto) { received += chunk; });
    ASSERT_TRUE(package) << package.error();
    ASSERT_TRUE(Updater::install(std::move(*package)));
    EXPECT_LT(mark.peak_above_mark_kib(), 64 * 1024);
    EXPECT_EQ(received, kBlock * kBlocks);
    EXPECT_EQ(fs::file_size(program), kBlock * kBlocks);
    EXPECT_EQ(
        std::distance(fs::directory_iterator(program.parent_path()), fs::directory_iterator()), 1);
  }
}

TEST(UpdateLeftovers, TheStartRemovesOnlyTheFilesAKilledInstallationLeft) {
  auto& log = testing::LogCapture::instance();
  testing::TestApp t;
  const fs::path bin = t.dir / "bin";
  fs::create_directories(bin);
  t.app.updater.executable = bin / "kelvo";
  testing::write_file(bin / "kelvo", kOldProgram);
  const std::vector<std::string> left = {".kelvo.update-AbC123", ".kelvo.update-000000"};
  const std::vector<std::string> kept = {".kelvo.update-AbC12",  ".kelvo.update-AbC1234",
                                         ".kelvo.update-AbC-12", "kelvo.update-AbC123",
                                         ".other.update-AbC123", ".kelvo.update-dir123",
                                         ".kelvo.update-lnk123"};
  for (const auto& name : left) testing::write_file(bin / name, "half a program");
  for (const auto& name : kept) testing::write_file(bin / name, "someone else's");
  fs::remove(bin / ".kelvo.update-dir123");
  fs::create_directory(bin / ".kelvo.update-dir123");
  fs::remove(bin / ".kelvo.update-lnk123");
  fs::create_symlink(bin / "kelvo", bin / ".kelvo.update-lnk123");

  ASSERT_FALSE(t.setup());
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(bin))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  std::vector<std::string> expected = kept;
  expected.push_back("kelvo");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected);
  EXPECT_EQ(testing::read_file(bin / "kelvo"), kOldProgram);
  for (const auto& name : left)
    EXPECT_TRUE(
        log.contains(log::Level::Info, log::kApp,
                     "removed " + (bin / name).string() + ", left by an update that was stopped"))
        << name;
}

}  // namespace
}  // namespace kelvo::shell
