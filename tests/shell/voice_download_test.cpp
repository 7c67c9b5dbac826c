// The voice files download against a loopback HTTPS server: both archives fetched, tested,
// unpacked and marked, the wake phrase loaded from them; and each way a download can fail.
#include "shell/voice_download.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <nlohmann/json.hpp>

#include "base/catch_all.h"
#include "shell/voice_settings.h"
#include "support/agent_server.h"
#include "support/http_test_access.h"
#include "support/test_app.h"
#include "support/zip_fixture.h"
#include "voice/voice_files.h"

namespace kelvo::shell {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::BodyMode;
using testing::Reply;

const std::string kEnginePath =
    "/alphacep/vosk-api/releases/download/v0.3.45/vosk-linux-x86_64-0.3.45.zip";
const std::string kModelPath = "/vosk/models/vosk-model-small-en-us-0.15.zip";

std::string engine_zip() {
  return testing::make_zip(
      {{"vosk-linux-x86_64-0.3.45/", ""},
       {"vosk-linux-x86_64-0.3.45/libvosk.so",
        testing::read_file(fs::path(KELVO_VOSK_STANDINS) / "full" / "libvosk.so")},
       {"vosk-linux-x86_64-0.3.45/vosk_api.h", "/* api */"}});
}

std::string model_zip() {
  const json said = {{"result",
                      {{{"word", "hey"}, {"start", 0.1}, {"end", 0.4}, {"conf", 1.0}},
                       {{"word", "kelvo"}, {"start", 0.5}, {"end", 0.8}, {"conf", 1.0}}}},
                     {"text", "hey kelvo"}};
  return testing::make_zip({{"vosk-model-small-en-us-0.15/words.txt", "hey\nkelvo\n"},
                            {"vosk-model-small-en-us-0.15/script.txt", "F " + said.dump() + "\n"}});
}

// Halves of the body, sent the `mode` way.
Reply halves(const std::string& body, BodyMode mode = BodyMode::Length) {
  return Reply::pieces(mode, {body.substr(0, 1), body.substr(1)});
}

// Holds a server's answer back until the test lets it go.
class Held {
 public:
  void wait() {
    std::unique_lock lock(mu_);
    released_cv_.wait(lock, [&] { return released_; });
  }
  void release() {
    std::lock_guard lock(mu_);
    released_ = true;
    released_cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable released_cv_;
  bool released_ = false;
};

// A loopback port nothing listens on: bound by the system's choice, then let go.
int closed_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), size), 0);
  EXPECT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size), 0);
  ::close(fd);
  return ntohs(address.sin_port);
}

struct Fixture {
  Fixture() : server(testing::AgentServer::with_tls()) {
    t.app.timing.wake_retry = std::chrono::milliseconds(1);
    EXPECT_FALSE(t.setup());
    t.runtime.wait_idle();
    save_voice_mode(*t.app.state, server::VoiceMode::Wake);
    const std::string host = fmt::format("127.0.0.1:{}", server->port());
    t.app.voice_files.assets =
        app::voice_assets("https", host, voice::sha256_hex(engine), host, voice::sha256_hex(model));
    t.app.voice_files.client =
        server::http::ClientTestAccess::trusting(testing::AgentServer::test_ca_pem());
    t.app.voice_files.piece_timeout = std::chrono::milliseconds(1000);
    t.app.voice = app::Voice{commands, std::make_shared<voice::Player>(),
                             std::make_shared<std::atomic<bool>>(true)};
  }
  ~Fixture() {
    held.release();
    t.runtime.wait_idle();
    t.app.voice.reset();
  }
  fs::path vosk() const { return t.data_dir() / "vosk"; }
  std::optional<std::string> run() { return prepare_voice(t.app); }
  std::vector<std::pair<std::string, int>> progress() const {
    std::vector<std::pair<std::string, int>> out;
    for (const auto& e : t.host.events_named("voice-assets")) {
      EXPECT_EQ(e.payload.dump().find("{\"pct\":"), 0u);  // keys in byte order
      out.emplace_back(e.payload["stage"], e.payload["pct"]);
    }
    return out;
  }
  bool downloading() const { return t.app.state->voice_status_cache.get().downloading; }

  Held held;
  std::string engine = engine_zip();
  std::string model = model_zip();
  std::shared_ptr<voice::CommandChannel> commands = std::make_shared<voice::CommandChannel>();
  testing::TestApp t;
  std::unique_ptr<testing::AgentServer> server;
};

TEST(PrepareVoice, InstallsBothArchivesAndTheWakePhraseWakes) {
  Fixture f;
  f.server->on("GET", kEnginePath, halves(f.engine));
  f.server->on("GET", kModelPath, halves(f.model, BodyMode::Chunked));  // no announced length
  auto result = f.t.host.invoke("prepare_voice", json::object(), "main", std::chrono::seconds(20));
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(std::get<nlohmann::ordered_json>(*result), nullptr);

  // The engine's first piece (one byte) reports 0, then each change of the whole percentage up
  // to 100; the model's body has no announced length, so only its unpacking is reported.
  auto progress = f.progress();
  ASSERT_GE(progress.size(), 4u);
  EXPECT_EQ(progress.front(), (std::pair<std::string, int>{"speech engine", 0}));
  for (std::size_t i = 1; i + 2 < progress.size(); ++i) {
    EXPECT_EQ(progress[i].first, "speech engine");
    EXPECT_GT(progress[i].second, progress[i - 1].second);
  }
  EXPECT_EQ(progress[progress.size() - 3], (std::pair<std::string, int>{"speech engine", 100}));
  EXPECT_EQ(progress[progress.size() - 2],
            (std::pair<std::string, int>{"unpacking the speech engine", 100}));
  EXPECT_EQ(progress.back(), (std::pair<std::string, int>{"unpacking the speech model", 100}));
  EXPECT_EQ(testing::read_file(f.vosk() / ".runtime.ok"), voice::sha256_hex(f.engine));
  EXPECT_EQ(testing::read_file(f.vosk() / ".model.ok"), voice::sha256_hex(f.model));
  EXPECT_EQ(testing::read_file(f.vosk() / "runtime-verified.zip"), f.engine);
  EXPECT_TRUE(fs::exists(f.vosk() / "runtime/libvosk.so"));
  EXPECT_FALSE(fs::exists(f.vosk() / "runtime/vosk_api.h"));
  EXPECT_TRUE(fs::exists(f.vosk() / "model/words.txt"));
  EXPECT_FALSE(f.downloading());
  for (const auto& r : f.server->requests())
    EXPECT_EQ(r.header("user-agent"), "KelvoDesktop/0.2.41");

  // The wake phrase loaded and went to the voice thread; saying it is a hit.
  auto sent = f.commands->receive(std::chrono::seconds(5));
  ASSERT_TRUE(sent);
  auto* set = std::get_if<voice::command::SetWakeDetector>(&*sent);
  ASSERT_TRUE(set && set->detector);
  EXPECT_TRUE(f.t.app.state->voice_status_cache.get().wake_ready);
  std::vector<std::int16_t> chunk(512);
  EXPECT_TRUE(set->detector->feed(chunk));
  EXPECT_TRUE(set->detector->take());

  // Installed and verified: a second run asks the network for nothing.
  const auto asked = f.server->requests().size();
  EXPECT_FALSE(f.run());
  EXPECT_EQ(f.server->requests().size(), asked);
  EXPECT_FALSE(f.downloading());
}

TEST(PrepareVoice, FailuresLeaveTheAssetAsItWas) {
  const std::string blob(200'000, 'z');
  struct Case {
    const char* what;
    std::function<void(Fixture&)> serve;
    std::string error;  // the whole text, or its start when it ends with "…"
  };
  const std::vector<Case> cases = {
      {"404", [](Fixture& f) { f.server->on("GET", kEnginePath, Reply::text("gone", 404)); },
       "Couldn't download the speech engine: HTTP 404 Not Found"},
      {"404 with an error page over 16 KiB",
       [](Fixture& f) {
         f.server->on("GET", kEnginePath, Reply::text(std::string(40'000, '<'), 404));
       },
       "Couldn't download the speech engine: HTTP 404 Not Found"},
      {"unknown status",
       [](Fixture& f) { f.server->on("GET", kEnginePath, Reply::text("?", 599)); },
       "Couldn't download the speech engine: HTTP 599 <unknown status code>"},
      {"stall",
       [](Fixture& f) {
         Reply r = halves(f.engine, BodyMode::Chunked);
         r.chunks.resize(1);
         r.stall = true;
         f.server->on("GET", kEnginePath, r);
       },
       "Download of the speech engine stalled. Check your connection and try again."},
      {"no answer",
       [](Fixture& f) {
         f.server->on("GET", kEnginePath, [&f](const testing::RecordedRequest&) {
           f.held.wait();  // the answer comes only once the run has ended
           return Reply::text("late");
         });
       },
       "Couldn't download the speech engine: the server did not answer in time"},
      {"no server",
       [](Fixture& f) {
         const std::string nobody = fmt::format("127.0.0.1:{}", closed_port());
         f.t.app.voice_files.assets = app::voice_assets(
             "https", nobody, voice::sha256_hex(f.engine), nobody, voice::sha256_hex(f.model));
       },
       "Couldn't download the speech engine: the server could not be reached"},
      {"close mid-body",
       [](Fixture& f) {
         Reply r = halves(f.engine, BodyMode::Chunked);
         r.chunks.resize(1);
         r.close_early = true;
         f.server->on("GET", kEnginePath, r);
       },
       "Download of the speech engine stopped: the server's answer broke off before it was "
       "complete"},
      {"11 redirects",
       [](Fixture& f) {
         for (int i = 0; i < 11; ++i) {
           Reply r = Reply::text("", 302);
           r.headers = {{std::string("Location"), fmt::format("/hop{}", i + 1)}};
           f.server->on("GET", i == 0 ? kEnginePath : fmt::format("/hop{}", i), r);
         }
         f.server->on("GET", "/hop11", halves(f.engine));
       },
       "Couldn't download the speech engine: HTTP 302 Found"},  // the eleventh is not followed
      {"absurd length",
       [&](Fixture& f) {  // a terabyte announced, 200 kB sent
         Reply r = Reply::pieces(BodyMode::CloseDelimited, {blob});
         r.headers = {{std::string("Content-Length"), std::string("1000000000000")}};
         f.server->on("GET", kEnginePath, r);
       },
       "Download of the speech engine stopped: …"},
      {"digest off by one byte",
       [](Fixture& f) {
         std::string bad = f.engine;
         bad[bad.size() / 2] ^= 1;
         f.server->on("GET", kEnginePath, halves(bad));
       },
       "The downloaded speech engine didn't pass its integrity check, so Kelvo won't use it."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    testing::write_file(f.vosk() / "runtime/old.so", "old");
    c.serve(f);
    const auto error = f.run();
    ASSERT_TRUE(error);
    if (c.error.ends_with("…"))
      EXPECT_TRUE(error->starts_with(c.error.substr(0, c.error.size() - 3))) << *error;
    else
      EXPECT_EQ(*error, c.error);
    EXPECT_FALSE(f.downloading());
    EXPECT_EQ(testing::read_file(f.vosk() / "runtime/old.so"), "old");
    EXPECT_FALSE(fs::exists(f.vosk() / ".runtime.ok"));
    EXPECT_FALSE(fs::exists(f.vosk() / "runtime-verified.zip"));
    const std::string_view what = c.what;
    EXPECT_EQ(f.server->requests().size(), what == "11 redirects" ? 11u
                                           : what == "no server"  ? 0u
                                                                  : 1u);
  }
}

TEST(PrepareVoice, ARunThatThrowsClearsDownloadingAndTellsThePage) {
  Fixture f;
  f.server->on("GET", kEnginePath, halves(f.engine));
  f.server->on("GET", kModelPath, halves(f.model));
  f.t.host.throw_on_emit("voice-assets");
  const auto answer = f.t.host.invoke("prepare_voice", json::object());
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), base::kUnexpectedFailure);
  EXPECT_FALSE(f.downloading());
  const auto statuses = f.t.host.events_named("voice-status");
  ASSERT_FALSE(statuses.empty());
  EXPECT_EQ(statuses.back().payload.at("downloading"), false);
  // The next run downloads again.
  f.t.host.throw_on_emit(std::nullopt);
  EXPECT_EQ(f.run(), std::nullopt);
  EXPECT_TRUE(fs::exists(f.vosk() / ".model.ok"));
}

TEST(PrepareVoice, TheEngineStaysWhenTheModelFails) {
  Fixture f;
  f.server->on("GET", kEnginePath, halves(f.engine));
  f.server->on("GET", kModelPath, Reply::text("nope", 404));
  EXPECT_EQ(f.run(), "Couldn't download the speech model: HTTP 404 Not Found");
  EXPECT_TRUE(fs::exists(f.vosk() / ".runtime.ok"));
  EXPECT_FALSE(fs::exists(f.vosk() / ".model.ok"));
  // A changed library downloads the engine again; the installed model would be skipped.
  testing::write_file(f.vosk() / "runtime/libvosk.so", "changed");
  f.server->on("GET", kModelPath, halves(f.model));
  EXPECT_FALSE(f.run());
  EXPECT_EQ(f.server->requests().size(), 4u);
  EXPECT_NE(testing::read_file(f.vosk() / "runtime/libvosk.so"), "changed");
}

TEST(PrepareVoice, ASecondRunWhileOneRunsDoesNothing) {
  Fixture f;
  f.t.app.state->voice_status_cache.with([](app::VoiceStatus& s) { s.downloading = true; });
  const auto before = f.t.host.events().size();
  EXPECT_FALSE(f.run());
  EXPECT_EQ(f.t.host.events().size(), before);
  EXPECT_TRUE(f.downloading());
  EXPECT_TRUE(f.server->requests().empty());
}

}  // namespace
}  // namespace kelvo::shell
