// Updates against a loopback TLS feed signed by the minisign program: the check, the download
// with its progress, the refusals, and the installation over a copy of the program.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "shell/updates.h"
#include "support/agent_server.h"
#include "support/http_test_access.h"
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
  std::string served{};  // the bytes served in place of the package when set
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
    const std::string signature = (r.signer ? *r.signer : key)
        .sign(file, r.comment.empty() ? "timestamp:1\tversion:" + r.version : r.comment, r.legacy);
    feed->on("GET", "/feed.json",
             Reply::json(json{{"version", r.version},
                              {"notes", "faster"},
                              {"url", feed->url() + "/kelvo"},
                              {"signature", testing::to_base64(signature)}}
                             .dump()));
    const std::string body = r.served.empty() ? r.package : r.served;
    feed->on("GET", "/kelvo",
             Reply::pieces(r.mode, {body.substr(0, 40'000), body.substr(40'000, 40'000), body.substr(80'000)}));
  }

  platform::CommandResult invoke(const char* name, json args = {{"server", nullptr}}) {
    return t.host.invoke(name, std::move(args), "main", 10s);
  }

  // Nothing changed: the old program in place with nothing beside it, no restart, flag clear.
  void expect_unchanged() {
    EXPECT_EQ(testing::read_file(program), kOldProgram);
    EXPECT_EQ(std::distance(fs::directory_iterator(program.parent_path()), fs::directory_iterator()), 1);
    EXPECT_EQ(t.host.restarts(), 0);
    EXPECT_FALSE(t.app.updates.busy.load());
  }

  testing::TestApp t;
  std::unique_ptr<AgentServer> feed = AgentServer::with_tls();
  MinisignKey key{t.dir.path(), "release"};
  fs::path program = t.dir / "bin" / "kelvo";
};

TEST_F(Updates, ChecksTellANewerVersionOnly) {
  for (const auto& [version, expected] :
       {std::pair{"0.3.0", ordered_json("0.3.0")}, std::pair{"0.2.41", ordered_json(nullptr)},
        std::pair{"0.2.41-rc.2", ordered_json(nullptr)}, std::pair{"0.2.42-rc.1", ordered_json("0.2.42-rc.1")}}) {
    publish({.version = version});
    for (json args : {json{{"server", nullptr}}, json::object(), json{{"server", "https://other.example"}}}) {
      auto r = invoke("check_update", args);
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ(std::get<ordered_json>(*r), expected) << version;
    }
  }
  EXPECT_FALSE(invoke("check_update", {{"server", 5}}));

  publish({.version = "0.2.41"});
  auto r = invoke("install_update");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Kelvo is already up to date.");
  expect_unchanged();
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
      {Reply::json("{\"version\": \"0.3.0\"}"), "The update feed has no text \"url\"."},
      {Reply::json(R"({"version": "three", "url": "u", "signature": ""})"),
       "The update feed's version three is not a semantic version."},
  };
  for (const Case& c : cases) {
    feed->on("GET", "/feed.json", c.reply);
    for (const char* command : {"check_update", "install_update"}) {
      auto r = invoke(command);
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), prefix + c.reason) << command;
    }
  }
  // The feed is checked against the system's store, which does not hold the test authority.
  t.app.updater.http = nullptr;
  auto untrusted = invoke("check_update");
  ASSERT_FALSE(untrusted);
  EXPECT_TRUE(untrusted.error().starts_with(prefix + "The update server could not be reached")) << untrusted.error();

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
    EXPECT_EQ(std::distance(fs::directory_iterator(program.parent_path()), fs::directory_iterator()), 1);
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
  const Case cases[] = {
      {{.served = tampered}, "The update's signature is not valid."},
      {{.legacy = true, .served = tampered}, "The update's signature is not valid."},
      {{.signer = &other}, "The update was signed with a different key."},
      {{.comment = "timestamp:1\tversion:0.2.99"}, "The update's signature does not name version 0.3.0."},
      {{.comment = "timestamp:1\tversion:0.3.0.1"}, "The update's signature does not name version 0.3.0."},
  };
  for (const Case& c : cases) {
    publish(c.release);
    auto r = invoke("install_update");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.text);
    expect_unchanged();
  }
  publish({});
  feed->on("GET", "/kelvo", Reply::text("gone", 404));
  auto missing = invoke("install_update");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "The update download answered with status 404.");
  expect_unchanged();
}

TEST_F(Updates, AProgramFileThatCannotBeReplacedKeepsRunning) {
  publish({});
  testing::write_file(t.dir / "file", "a file, not a folder");
  t.app.updater.executable = t.dir / "file" / "kelvo";
  auto r = invoke("install_update");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Kelvo can't replace " + (t.dir / "file" / "kelvo").string() + ": Not a directory.");
  EXPECT_EQ(testing::read_file(t.dir / "file"), "a file, not a folder");
  expect_unchanged();
}

TEST_F(Updates, AMeetingBeforeOrDuringTheDownloadStopsTheInstallation) {
  publish({});
  t.app.meetings->state.saving = true;
  auto before = invoke("install_update");
  ASSERT_FALSE(before);
  EXPECT_EQ(before.error(), "Finish saving your meeting before updating Kelvo.");
  EXPECT_TRUE(feed->requests().empty());
  expect_unchanged();

  t.app.meetings->state.saving = false;
  const std::string package = Release{}.package;
  feed->on("GET", "/kelvo", [this, package](const testing::RecordedRequest&) {
    std::lock_guard lock(t.app.meetings->state_mu);
    t.app.meetings->state.active = true;  // a start that was already under way
    return Reply::pieces(BodyMode::Chunked, {package});
  });
  auto during = invoke("install_update");
  ASSERT_FALSE(during);
  EXPECT_EQ(during.error(), "A meeting started during download. Finish it before updating.");
  expect_unchanged();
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
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(testing::read_file(program), release.package);
  EXPECT_EQ(t.host.restarts(), 1);
}

}  // namespace
}  // namespace kelvo::shell
