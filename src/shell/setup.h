#pragma once
// Start-up: the set-up step, the window-event hook and the second-instance hook.
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell_host.h"

namespace kelvo::shell {

struct App;

// True when any argument equals "--hidden" exactly.
bool launched_hidden(const std::vector<std::string>& args);

// Runs once on the main thread while the application is built.
std::expected<void, std::string> setup_app(App& app);

// Acts on close requests only; true when the close was prevented.
bool on_window_event(App& app, std::string_view label, platform::WindowEvent event);

void on_second_instance(App& app);

// Unminimizes, shows and focuses the main window; errors are ignored.
void show_main_window(App& app);

// Time since set-up fixed the start instant; zero before that.
std::chrono::steady_clock::duration uptime(const App& app);

}  // namespace kelvo::shell
