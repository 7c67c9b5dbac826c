// kelvo-agent-server: a canned agent on 127.0.0.1 for trying the desktop program locally.
// Runs until interrupted. Prints a line for each request it serves ("POST /chat/stream"), for a
// chat the message sent and for a task's report its status and error, so a run can be followed
// from outside. --tasks FILE: the computer tasks to hand out, a JSON list, read once the file
// appears (until then none; without the option one canned task). SIGUSR1
// ends every session: from then on each request is answered 401, as when the service signs a user
// out.
#include <pthread.h>
#include <signal.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "support/agent_server.h"
#include "support/canned_agent.h"

namespace {

// The line printed for a request served: the method, the path and, for a chat, the message.
std::string request_line(const kelvo::testing::RecordedRequest& r) {
  std::string line = r.method + " " + r.path;
  if (r.path == "/chat/stream") {
    const auto body = nlohmann::json::parse(r.body, nullptr, false);
    if (body.is_object() && body.contains("message") && body["message"].is_string())
      line += " message=" + body["message"].dump();
  }
  if (r.method == "POST" && r.path.starts_with("/desktop/tasks/")) {
    const auto body = nlohmann::json::parse(r.body, nullptr, false);
    for (const char* name : {"status", "error"})
      if (body.is_object() && body.contains(name))
        line += fmt::format(" {}={}", name, body[name].dump());
  }
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  int port = 8765;
  std::string tasks_file;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--port" && i + 1 < argc) {
      port = std::atoi(argv[++i]);
    } else if (arg == "--tasks" && i + 1 < argc) {
      tasks_file = argv[++i];
    } else {
      std::fprintf(stderr,
                   "usage: kelvo-agent-server [--port N] [--tasks FILE]   (port 8765 by default; "
                   "0 picks one)\n");
      return 2;
    }
  }
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);  // before the server's threads start

  try {
    kelvo::testing::AgentServer server(port);
    const kelvo::testing::AddCannedTasks add_tasks = kelvo::testing::install_canned_agent(
        server, {},
        tasks_file.empty() ? std::nullopt : std::optional(std::vector<nlohmann::json>{}));
    std::printf("Canned agent on %s (any e-mail and password sign in). Ctrl-C ends it.\n",
                server.url().c_str());
    std::fflush(stdout);
    const timespec tick{0, 50'000'000};
    std::size_t printed = 0;
    for (int signal = 0;
         (signal = sigtimedwait(&signals, nullptr, &tick)) < 0 || signal == SIGUSR1;) {
      if (signal == SIGUSR1) {
        server.otherwise([](const kelvo::testing::RecordedRequest&) {
          return kelvo::testing::Reply::json(R"({"detail":"Not authenticated"})", 401);
        });
        std::printf("Every session ended\n");
      }
      if (!tasks_file.empty() && std::filesystem::exists(tasks_file)) {
        std::ifstream in(tasks_file);
        const auto list = nlohmann::json::parse(in, nullptr, false);
        if (!list.is_array()) {
          std::fprintf(stderr, "kelvo-agent-server: %s is no list of tasks\n", tasks_file.c_str());
          return 2;
        }
        add_tasks(std::vector<nlohmann::json>(list.begin(), list.end()));
        tasks_file.clear();
      }
      const auto seen = server.requests();
      for (; printed < seen.size(); ++printed)
        std::printf("%s\n", request_line(seen[printed]).c_str());
      std::fflush(stdout);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kelvo-agent-server: %s\n", e.what());
    return 1;
  }
  return 0;
}
