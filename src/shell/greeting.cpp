#include "shell/greeting.h"

#include "app/app.h"
#include "base/log.h"
#include "shell/setup.h"
#include "shell/windows.h"

namespace kelvo::shell {

void start_greeting(app::App& app) {
  start_greeting(app, [&app](std::chrono::milliseconds delay, std::function<void()> fn) {
    app.runtime.after(delay, std::move(fn));
  });
}

void start_greeting(app::App& app, const After& after) {
  app.greeting.pending.store(true);
  after(kGreetingTimeout, [&app] { finish_greeting(app); });
}

void finish_greeting(app::App& app) {
  if (!app.greeting.pending.exchange(false)) return;
  log::info(log::kApp, "greeting over");
  auto end = [&app] {
    close_window_now(app, kSplashWindow);
    show_main_window(app);
  };
  if (app.services.host.on_main_thread())
    end();
  else
    app.services.host.post_to_main(std::move(end));
}

void greeting_ready(app::App& app, std::string_view window) {
  if (window != kSplashWindow || !app.greeting.pending.load()) return;
  auto& host = app.services.host;
  // The card takes the keyboard, so that Escape ends it (it is not focused when created), but
  // not from a main window a second launch or an approval has already put before the user.
  const bool user_in_main = host.window_shown("main");
  (void)host.show_window(kSplashWindow);
  if (!user_in_main) (void)host.focus_window(kSplashWindow);
}

}  // namespace kelvo::shell
