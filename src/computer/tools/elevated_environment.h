#pragma once
// The environment of a command run as root, in the safe form of the tools that run a program as
// another user: of what it was given, only the locale and what a program needs to show a window
// are kept (LANG, LANGUAGE, LC_*, TERM, COLORTERM, DISPLAY, XAUTHORITY, WAYLAND_DISPLAY), each
// once and only with a value that names no other file (no "/", but in the two that are a
// session's own files, no "%", no ".."); HOME, USER and LOGNAME are root's and PATH the system's
// folders alone. Everything else is dropped: the shell's start-up variables and exported
// functions, the dynamic linker's, the user's home and configuration folders, all of which would
// run the user's code or settings as root. The supervisor applies it itself once it runs as root,
// whatever it was sent.
#include <expected>
#include <string>
#include <vector>

namespace kelvo::computer::tools {

// The system's folders of programs, where only root can write.
inline constexpr const char* kElevatedPath =
    "PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";

// An entry of the password database.
struct Account {
  std::string name;
  std::string home;
};

// Root's entry (user id 0); the errno when the database has none or can't be read.
std::expected<Account, int> root_account();

// `sent`: "NAME=value" entries, as the runner sent them.
std::vector<std::string> elevated_environment(const std::vector<std::string>& sent,
                                              const Account& root);

}  // namespace kelvo::computer::tools
