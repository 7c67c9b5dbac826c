// Runs the shell's tray on the real StatusNotifierItem tray, with a headless shell host:
// prints "ready" once the icon is exported, "main-visible" and "main-hidden" whenever the main
// window becomes visible or hidden, "quit <code>" each time the application asks to end and
// "log warn <message>" for the shell's warnings. Reads "start-presence" (the set-up step),
// "presence <state>" lines (the main page's reports), "close-main" (the window manager's
// close button) and "sync" on stdin; "sync" prints "synced" once everything the main loop was
// given before it (the lines above it, the tray's D-Bus calls answered before it) has run and
// been reported. Its arguments are the program's (such as --hidden).
#include <glib.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "base/log.h"
#include "platform/linux/pulse_audio_host.h"
#include "platform/linux/sni_tray.h"
#include "shell/commands/dispatcher.h"
#include "shell/native_presence.h"
#include "shell/setup.h"
#include "shell/tray.h"
#include "support/tray_fixture.h"

using namespace kelvo;

namespace {

struct Probe {
  explicit Probe(std::vector<std::string> args)
      : tray(f.host), app{services(), f.runtime, std::move(args)} {
    shell::connect_shell(app);
  }
  app::Services services() {
    return {f.host,      f.credentials,
            f.folders,   f.browser,
            tray,        f.shortcuts,
            f.autostart, f.notifications,
            nullptr,     nullptr,
            nullptr,     std::make_shared<platform::linux_impl::PulseAudioHost>()};
  }
  testing::TrayFixture f;
  platform::linux_impl::SniTray tray;
  app::App app;
  bool main_visible = false;
  int quits_told = 0;
};

void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

class WarningsToStdout final : public log::Sink {
 public:
  bool enabled(std::string_view, log::Level level) const override {
    return level <= log::Level::Warn;
  }
  void write(std::string_view, log::Level level, std::string_view message) override {
    say((level == log::Level::Warn ? "log warn " : "log error ") + std::string(message));
  }
  void flush() override {}
};

// Runs what the shell posted to the main thread and prints what changed since the last report.
void report(Probe* p) {
  p->f.host.drain();
  const bool visible = p->f.host.window("main")->visible;
  if (visible != p->main_visible) say(visible ? "main-visible" : "main-hidden");
  p->main_visible = visible;
  if (p->f.host.quits() > p->quits_told) {
    say("quit " + std::to_string(p->f.host.quit_code().value_or(-1)));
    ++p->quits_told;
  }
}

}  // namespace

int main(int argc, char** argv) {
  log::install_sink(std::make_shared<WarningsToStdout>());
  log::set_max_level(log::Level::Warn);
  // Lives until the process ends, as the app does.
  auto* probe = new Probe(std::vector<std::string>(argv + 1, argv + argc));
  app::App& app = probe->app;
  app.context = &probe->f.context;
  app.state = std::move(probe->f.app.state);
  app.voice = probe->f.app.voice;
  probe->f.host.set_command_handler([&app](platform::Invocation i) {
    return shell::commands::invoke_handler(app, std::move(i));
  });
  probe->f.host.set_window_event_handler(
      [&app](std::string_view label, platform::WindowEvent event) {
        return shell::on_window_event(app, label, event);
      });
  probe->f.host.create_window(platform::WindowDefinition{}, false);
  if (auto built = shell::build_tray(app, server::VoiceMode::Push, "Hey Kelvo",
                                     *probe->f.context.default_window_icon);
      !built) {
    say("error " + built.error());
    return 1;
  }
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_timeout_add(
      10,
      [](gpointer data) -> gboolean {
        report(static_cast<Probe*>(data));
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
      if (line == "sync") {
        g_idle_add(
            [](gpointer data) -> gboolean {
              report(static_cast<Probe*>(data));
              say("synced");
              return G_SOURCE_REMOVE;
            },
            probe);
        continue;
      }
      if (line == "close-main") {
        g_idle_add(
            [](gpointer data) -> gboolean {
              (void)static_cast<Probe*>(data)->f.host.request_close("main");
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
