#pragma once
// The greeting: the splash card shown before the main window on a start by the user. It ends
// once, by the first of the splash page's request, a close of the splash window and a
// fallback timer of 8 seconds; the end destroys the splash and shows the main window.
#include <chrono>
#include <functional>
#include <string_view>

namespace kelvo::app {
struct App;
}

namespace kelvo::shell {

inline constexpr std::chrono::milliseconds kGreetingTimeout{8000};

// Runs `fn` once after `delay`, off the main thread.
using After = std::function<void(std::chrono::milliseconds delay, std::function<void()> fn)>;

// Marks the greeting pending and starts its timer (on the runtime unless `after` is given).
void start_greeting(app::App& app);
void start_greeting(app::App& app, const After& after);

// Ends a pending greeting; does nothing once it has ended. Callable from any thread: the
// window work runs on the main thread.
void finish_greeting(app::App& app);

// The splash page is ready: shows the splash window while the greeting is pending and the
// caller is the splash window, and gives it the keyboard unless the main window is on screen.
void greeting_ready(app::App& app, std::string_view window);

}  // namespace kelvo::shell
