// A stand-in program for the update test: it serves a signed release on a loopback TLS feed
// of its own, updates its own file from it with the real updater, and restarts into the new
// file. Built twice, as the running release and as the newer one. Prints what it does.
// Usage: kelvo_update_probe PACKAGE SIGNATURE PUBLIC_KEY_FILE
#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/linux/restart.h"
#include "shell/updates.h"
#include "support/agent_server.h"
#include "support/http_test_access.h"
#include "support/minisign_fixture.h"
#include "support/temp_dir.h"

using namespace kelvo;

namespace {
int fail(const std::string& text) {
  std::printf("%s\n", text.c_str());
  return 1;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  const std::string program = platform::linux_impl::program_file();
  std::printf("running %s\n", KELVO_PROBE_VERSION);

  auto feed = testing::AgentServer::with_tls();
  const std::string package = testing::read_file(argv[1]);
  feed->on("GET", "/feed.json",
           testing::Reply::json(nlohmann::json{{"version", "0.3.0"},
                                               {"url", feed->url() + "/kelvo"},
                                               {"signature", testing::to_base64(testing::read_file(argv[2]))}}
                                    .dump()));
  feed->on("GET", "/kelvo", testing::Reply::pieces(testing::BodyMode::Chunked,
                                                   {package.substr(0, package.size() / 2),
                                                    package.substr(package.size() / 2)}));

  auto updater = shell::Updater::build(
      {.endpoint = feed->url() + "/feed.json?check=0",
       .public_key = testing::to_base64(testing::read_file(argv[3])),
       .running_version = KELVO_PROBE_VERSION,
       .http = server::http::ClientTestAccess::trusting(testing::AgentServer::test_ca_pem())});
  if (!updater) return fail(updater.error());
  auto found = updater->check();
  if (!found) return fail(found.error());
  if (!*found) {
    std::printf("up to date\n");
    return 0;
  }

  std::size_t received = 0;
  auto bytes = updater->download(**found, [&](std::size_t chunk, auto) { received += chunk; });
  if (!bytes) return fail(bytes.error());
  if (auto installed = shell::Updater::install(*bytes, program); !installed) return fail(installed.error());
  std::printf("installed %s (%zu bytes)\n", (*found)->version.c_str(), received);
  std::fflush(stdout);
  feed.reset();
  const std::string reason = platform::linux_impl::exec_program({argv, argv + argc});
  return fail("couldn't restart: " + reason);
}
