#pragma once
// The last stop of an exception where going further would end the process: the body of a
// thread or a task, and a function that C code (the main loop, GTK, D-Bus, X11) calls. There it
// is logged at Error and dropped.
#include <string_view>
#include <utility>

namespace kelvo::base {

// The answer a page gets when its command failed in a way the command does not foresee.
inline constexpr std::string_view kUnexpectedFailure =
    "Something went wrong in Kelvo. Please try again.";

// Logs the exception being handled (call it inside a catch block) at Error as
// "{where}: uncaught exception: {description}". Never throws.
void log_uncaught(std::string_view where) noexcept;

// Runs `fn`; false when it threw (the exception is then logged and dropped).
template <typename F>
bool catch_all(std::string_view where, F&& fn) noexcept {
  try {
    std::forward<F>(fn)();
    return true;
  } catch (...) {
    log_uncaught(where);
    return false;
  }
}

}  // namespace kelvo::base
