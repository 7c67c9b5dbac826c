// kelvo-agent-server: a canned agent on 127.0.0.1 for trying the desktop program locally.
// Runs until interrupted.
#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string_view>

#include "support/agent_server.h"
#include "support/canned_agent.h"

int main(int argc, char** argv) {
  int port = 8765;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--port" && i + 1 < argc) {
      port = std::atoi(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: kelvo-agent-server [--port N]   (default 8765; 0 picks one)\n");
      return 2;
    }
  }
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);  // before the server's threads start

  try {
    kelvo::testing::AgentServer server(port);
    kelvo::testing::install_canned_agent(server);
    std::printf("Canned agent on %s (any e-mail and password sign in). Ctrl-C ends it.\n", server.url().c_str());
    std::fflush(stdout);
    int signal = 0;
    sigwait(&stop, &signal);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kelvo-agent-server: %s\n", e.what());
    return 1;
  }
  return 0;
}
