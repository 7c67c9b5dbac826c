#pragma once
// Start-up: the set-up step, the window-event hook and the second-instance hook.
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell_host.h"

namespace kelvo::app {
struct App;
}

namespace kelvo::shell {

// True when any argument equals "--hidden" exactly.
bool launched_hidden(const std::vector<std::string>& args);

// Fills in what the voice and computer sides tell the shell (app::ShellSink); done as soon as
// the application handle exists, before set-up.
void connect_shell(app::App& app);

// Runs once on the main thread while the application is built.
std::expected<void, std::string> setup_app(app::App& app);

// Acts on close requests only; true when the close was prevented.
bool on_window_event(app::App& app, std::string_view label, platform::WindowEvent event);

void on_second_instance(app::App& app);

// Unminimizes, shows and focuses the main window; errors are ignored.
void show_main_window(app::App& app);

// Time since set-up fixed the start instant; zero before that.
std::chrono::steady_clock::duration uptime(const app::App& app);

}  // namespace kelvo::shell
