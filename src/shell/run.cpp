#include "shell/run.h"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <system_error>

#include "base/catch_all.h"
#include "base/log.h"
#include "context/app_context.h"
#include "shell/commands/dispatcher.h"
#include "shell/setup.h"
#include "shell/shortcuts.h"

namespace kelvo::shell {
namespace {

constexpr size_t kContextStack = 8 * 1024 * 1024;

struct ContextJob {
  context::AppContext context;
  std::string failure;
};

void context_thread_main(void* data) {
  auto* job = static_cast<ContextJob*>(data);
  try {
    job->context = context::build_app_context();
  } catch (const std::exception& e) {
    job->failure = e.what();
  }
}

}  // namespace

bool run_on_big_stack(void (*fn)(void*), void* data) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  struct Call {
    void (*fn)(void*);
    void* data;
  } call{fn, data};
  pthread_t thread;
  bool ok = pthread_attr_setstacksize(&attr, kContextStack) == 0 && pthread_create(
                                                                        &thread, &attr,
                                                                        [](void* p) -> void* {
                                                                          auto* c =
                                                                              static_cast<Call*>(p);
                                                                          c->fn(c->data);
                                                                          return nullptr;
                                                                        },
                                                                        &call) == 0;
  pthread_attr_destroy(&attr);
  if (ok) pthread_join(thread, nullptr);
  return ok;
}

int run(app::Services services, std::vector<std::string> args) {
  // The runtime and the app live until the process ends: threads that outlive the event loop
  // must never see them destroyed, so the process leaves through _exit below.
  app::Runtime* runtime = nullptr;
  try {
    runtime = new app::Runtime();
  } catch (const std::system_error& e) {
    std::fprintf(stderr, "error while building Kelvo: the runtime's threads: %s\n", e.what());
    std::_Exit(1);
  }
  auto* app = new app::App(services, *runtime, std::move(args));
  connect_shell(*app);
  platform::ShellHost& host = app->services.host;

  // The host and the shortcuts call these from C callbacks: nothing may leave them by an
  // exception (a command's own failures are answered by the dispatcher).
  host.set_second_instance_handler(
      [app](auto, auto) { base::catch_all("second instance", [&] { on_second_instance(*app); }); });
  app->services.shortcuts.set_handler(
      [app](const platform::Shortcut& shortcut, platform::ShortcutState state) {
        base::catch_all("shortcut", [&] { on_global_shortcut(*app, shortcut, state); });
      });
  host.set_window_event_handler([app](std::string_view label, platform::WindowEvent event) {
    bool prevent = false;  // a failure lets the default action happen
    base::catch_all("window event", [&] { prevent = on_window_event(*app, label, event); });
    return prevent;
  });
  host.set_command_handler([app](platform::Invocation invocation) {
    return commands::invoke_handler(*app, std::move(invocation));
  });

  auto* job = new ContextJob();
  if (!run_on_big_stack(context_thread_main, job)) {
    std::fputs("unable to create thread with 8MiB stack\n", stderr);
    std::_Exit(1);
  }
  if (!job->failure.empty()) {
    std::fprintf(stderr, "%s\n", job->failure.c_str());
    std::_Exit(1);
  }
  app->context = &job->context;

  const int code = host.run_event_loop([app] { return setup_app(*app); });
  log::flush();
  std::fflush(nullptr);
  _exit(code);
}

}  // namespace kelvo::shell
