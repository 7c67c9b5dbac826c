// A stand-in program for the update test: it serves a signed release on a loopback TLS feed
// of its own, updates its own file from it with the real updater, and restarts into the new
// file. Built twice, as the running release and as the newer one. Prints what it does.
// Every start first does what the program's start does for updates: it reaps the child
// processes of the image it replaced and removes what a killed installation left.
// Usage: kelvo_update_probe                     (only the start)
//        kelvo_update_probe PACKAGE SIGNATURE PUBLIC_KEY_FILE [STEP]
// Before it restarts, the old image starts two children that end once it is replaced, as the
// web engine's processes do; the new image waits (bounded) until none is left. With STEP
// ("created", "writing" or "renaming") the installation stops there, after printing "at STEP",
// until the process is killed.
#include <fcntl.h>
#include <glib.h>
#include <spawn.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/linux/restart.h"
#include "shell/updates.h"
#include "support/agent_server.h"
#include "support/http_test_access.h"
#include "support/minisign_fixture.h"
#include "support/temp_dir.h"
#include "support/updater_test_access.h"

extern char** environ;

using namespace kelvo;

namespace {

int fail(const std::string& text) {
  std::printf("%s\n", text.c_str());
  return 1;
}

const char* step_name(shell::PackageStep step) {
  switch (step) {
    case shell::PackageStep::Created:
      return "created";
    case shell::PackageStep::Writing:
      return "writing";
    case shell::PackageStep::Renaming:
      return "renaming";
  }
  return "?";
}

// A child that reads its input until the end: the input's writing end is this image's alone
// (close-on-exec), so the child ends once the image is replaced.
bool start_child_of_this_image() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ends[0], 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  char cat[] = "cat";
  char* argv[] = {cat, nullptr};
  pid_t child = 0;
  const bool started = posix_spawnp(&child, "cat", &actions, nullptr, argv, environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  ::close(ends[0]);  // the writing end stays open until the exec
  return started;
}

// Waits, at most 30 s, until no child is left, reaped or not; how many are left.
std::size_t children_left_after_waiting() {
  const gint64 until = g_get_monotonic_time() + 30 * G_USEC_PER_SEC;
  g_timeout_add(
      50, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  while (!platform::linux_impl::child_processes().empty() && g_get_monotonic_time() < until)
    g_main_context_iteration(nullptr, TRUE);
  return platform::linux_impl::child_processes().size();
}

}  // namespace

int main(int argc, char** argv) {
  platform::linux_impl::reap_children_of_earlier_image();
  const std::string program = platform::linux_impl::program_file();
  shell::remove_update_leftovers(program);
  std::printf("running %s\n", KELVO_PROBE_VERSION);
  if (argc == 1) return 0;
  if (argc != 4 && argc != 5) return 2;
  const std::string stop_at = argc == 5 ? argv[4] : "";

  auto feed = testing::AgentServer::with_tls();
  const std::string package = testing::read_file(argv[1]);
  feed->on("GET", "/feed.json",
           testing::Reply::json(
               nlohmann::json{{"version", "0.3.0"},
                              {"url", feed->url() + "/kelvo"},
                              {"signature", testing::to_base64(testing::read_file(argv[2]))}}
                   .dump()));
  feed->on(
      "GET", "/kelvo",
      testing::Reply::pieces(testing::BodyMode::Chunked, {package.substr(0, package.size() / 2),
                                                          package.substr(package.size() / 2)}));

  auto updater = shell::Updater::build(
      {.endpoint = feed->url() + "/feed.json?check=0",
       .public_key = testing::to_base64(testing::read_file(argv[3])),
       .running_version = KELVO_PROBE_VERSION,
       .http = server::http::ClientTestAccess::trusting(testing::AgentServer::test_ca_pem())});
  if (!updater) return fail(updater.error());
  shell::UpdaterTestAccess::at_step(*updater, [&](shell::PackageStep step) {
    if (stop_at != step_name(step)) return;
    std::printf("at %s\n", stop_at.c_str());
    std::fflush(stdout);
    for (;;) ::pause();
  });
  auto found = updater->check();
  if (!found) return fail(found.error());
  if (!*found) {
    if (const std::size_t left = children_left_after_waiting(); left > 0)
      return fail(std::to_string(left) + " children of the old image left");
    std::printf("up to date\n");
    return 0;
  }

  if (!start_child_of_this_image() || !start_child_of_this_image())
    return fail("couldn't start children");
  std::size_t received = 0;
  auto file =
      updater->download(**found, program, [&](std::size_t chunk, auto) { received += chunk; });
  if (!file) return fail(file.error());
  if (auto installed = shell::Updater::install(std::move(*file)); !installed)
    return fail(installed.error());
  std::printf("installed %s (%zu bytes)\n", (*found)->version.c_str(), received);
  std::fflush(stdout);
  feed.reset();
  const std::string reason = platform::linux_impl::exec_program({argv, argv + argc});
  return fail("couldn't restart: " + reason);
}
