#pragma once
// Window helpers of the shell; show_main_window itself is declared in shell/setup.h.
#include <string_view>

namespace kelvo::app {
struct App;
}

namespace kelvo::shell {

inline constexpr std::string_view kMainWindow = "main";
inline constexpr std::string_view kSplashWindow = "splash";

// Destroys the window; when that fails it is hidden instead. Errors are ignored.
void close_window_now(app::App& app, std::string_view label);

}  // namespace kelvo::shell
