// Runs the shell's tray on the real StatusNotifierItem tray, with a headless shell host:
// prints "ready" once the icon is exported, "main-visible" whenever the main window becomes
// visible and "quit <code>" when the application asks to end. Reads "start-presence" (the
// set-up step) and "presence <state>" lines (the main page's reports) on stdin.
#include <glib.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

#include "platform/linux/sni_tray.h"
#include "shell/commands/dispatcher.h"
#include "shell/native_presence.h"
#include "shell/tray.h"
#include "support/tray_fixture.h"

using namespace kelvo;

namespace {

struct Probe {
  platform::linux_impl::SniTray tray;
  testing::TrayFixture f;
  shell::App app{shell::Services{f.host, f.credentials, f.folders, f.browser, tray, f.shortcuts, f.autostart,
                                 f.notifications},
                 f.runtime,
                 {}};
  bool main_visible = false;
  bool quit_told = false;
};

void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

}  // namespace

int main() {
  auto* probe = new Probe();  // lives until the process ends, as the app does
  shell::App& app = probe->app;
  app.context = &probe->f.context;
  app.state = std::move(probe->f.app.state);
  app.voice = probe->f.app.voice;
  probe->f.host.set_command_handler([&app](platform::Invocation i) {
    return shell::commands::invoke_handler(app, std::move(i));
  });
  probe->f.host.create_window(context::WindowDefinition{}, false);
  if (auto built = shell::build_tray(app, voice::VoiceMode::Push, "Hey Kelvo",
                                     *probe->f.context.default_window_icon);
      !built) {
    say("error " + built.error());
    return 1;
  }
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_timeout_add(
      10,
      [](gpointer data) -> gboolean {
        auto* p = static_cast<Probe*>(data);
        p->f.host.drain();
        const bool visible = p->f.host.window("main")->visible;
        if (visible && !p->main_visible) say("main-visible");
        p->main_visible = visible;
        if (auto code = p->f.host.quit_code(); code && !p->quit_told) {
          say("quit " + std::to_string(*code));
          p->quit_told = true;
        }
        return G_SOURCE_CONTINUE;
      },
      probe);
  // Page reports come in on stdin, read on a thread and handed to the main loop.
  struct Report {
    Probe* probe;
    std::string state;
  };
  std::thread([probe] {
    for (std::string line; std::getline(std::cin, line);) {
      if (line == "start-presence") {
        g_idle_add(
            [](gpointer data) -> gboolean {
              if (auto started = shell::start_native_presence(static_cast<Probe*>(data)->app);
                  !started)
                say("error " + started.error());
              return G_SOURCE_REMOVE;
            },
            probe);
        continue;
      }
      if (!line.starts_with("presence ")) continue;
      g_idle_add_full(
          G_PRIORITY_DEFAULT,
          [](gpointer data) -> gboolean {
            auto* r = static_cast<Report*>(data);
            auto result = r->probe->f.host.invoke(
                "set_native_presence", {{"state", r->state}, {"reducedMotion", true}}, "main");
            if (!result) say("error " + result.error());
            return G_SOURCE_REMOVE;
          },
          new Report{probe, line.substr(9)},
          [](gpointer data) { delete static_cast<Report*>(data); });
    }
  }).detach();
  say("ready");
  g_main_loop_run(loop);
  return 0;
}
