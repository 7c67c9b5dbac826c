// kelvo-agent-server: a canned agent on 127.0.0.1 for trying the desktop program locally.
// Runs until interrupted; --tasks names a file of the computer tasks it hands out, --voice-reply
// what a voice turn's reply says. Prints a line
// for each request it serves ("POST /chat/stream"), with a chat's message and a task report's body,
// so a run can be followed from outside. SIGUSR1 ends every session: from then on each request is
// answered 401, as when the service signs a user out.
#include <pthread.h>
#include <signal.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/agent_server.h"
#include "support/canned_agent.h"

namespace {

// The line printed for a request served: the method, the path and, for a chat, the message; for
// a report on a task, its body.
std::string request_line(const kelvo::testing::RecordedRequest& r) {
  std::string line = r.method + " " + r.path;
  if (r.method == "POST" && r.path.starts_with("/desktop/tasks/")) {
    const auto body = nlohmann::json::parse(r.body, nullptr, false);
    if (!body.is_discarded())
      line += " " + body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
  if (r.path == "/chat/stream") {
    const auto body = nlohmann::json::parse(r.body, nullptr, false);
    if (body.is_object() && body.contains("message") && body["message"].is_string())
      line += " message=" + body["message"].dump();
  }
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  int port = 8765;
  kelvo::testing::CannedTaskSource tasks;
  std::string voice_reply = kelvo::testing::kCannedVoiceReply;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--port" && i + 1 < argc) {
      port = std::atoi(argv[++i]);
    } else if (arg == "--tasks" && i + 1 < argc) {
      tasks = [path = std::string(argv[++i])] {
        std::ifstream file(path);
        const auto table = nlohmann::json::parse(file, nullptr, false);
        if (!table.is_array()) return std::vector<nlohmann::json>{};
        return std::vector<nlohmann::json>(table.begin(), table.end());
      };
    } else if (arg == "--voice-reply" && i + 1 < argc) {
      voice_reply = argv[++i];
    } else {
      std::fprintf(
          stderr,
          "usage: kelvo-agent-server [--port N] [--tasks FILE] [--voice-reply TEXT]\n"
          "  --port N      the port (default 8765; 0 picks one)\n"
          "  --tasks FILE  a JSON array of the computer tasks to hand out, in order; read at\n"
          "                each poll (none while the file is missing)\n"
          "  --voice-reply TEXT  what each voice turn's reply says (and speaks)\n");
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
    kelvo::testing::install_canned_agent(server, {}, std::move(tasks), std::move(voice_reply));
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
