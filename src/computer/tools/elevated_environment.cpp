#include "computer/tools/elevated_environment.h"

#include <pwd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <string_view>

namespace kelvo::computer::tools {
namespace {

// A program's window finds its session through these two files.
constexpr std::array<std::string_view, 2> kSessionFiles = {"XAUTHORITY", "WAYLAND_DISPLAY"};
constexpr std::array<std::string_view, 7> kKept = {
    "LANG", "LANGUAGE", "TERM", "COLORTERM", "DISPLAY", "XAUTHORITY", "WAYLAND_DISPLAY"};

bool kept_name(std::string_view name) {
  if (name.starts_with("LC_") && name.size() > 3) {
    return std::all_of(name.begin() + 3, name.end(),
                       [](char c) { return (c >= 'A' && c <= 'Z') || c == '_'; });
  }
  return std::ranges::find(kKept, name) != kKept.end();
}

// A value that could make a program as root load a file the user chose (a locale, a message
// catalogue, a terminal description from a path) is not taken.
bool safe_value(std::string_view name, std::string_view value) {
  if (value.find('%') != std::string_view::npos || value.find("..") != std::string_view::npos)
    return false;
  return std::ranges::find(kSessionFiles, name) != kSessionFiles.end() ||
         value.find('/') == std::string_view::npos;
}

}  // namespace

std::expected<Account, int> root_account() {
  passwd entry{};
  passwd* found = nullptr;
  std::string buffer(16384, '\0');
  const int error = ::getpwuid_r(0, &entry, buffer.data(), buffer.size(), &found);
  if (error != 0) return std::unexpected(error);
  if (!found || !entry.pw_name || !entry.pw_dir || !*entry.pw_dir) return std::unexpected(ENOENT);
  return Account{entry.pw_name, entry.pw_dir};
}

std::vector<std::string> elevated_environment(const std::vector<std::string>& sent,
                                              const Account& root) {
  std::vector<std::string> kept;
  std::vector<std::string_view> names;
  for (const std::string& entry : sent) {
    const std::size_t equals = entry.find('=');
    if (equals == std::string::npos || equals == 0) continue;
    const std::string_view name = std::string_view(entry).substr(0, equals);
    // The first of two entries of one name is the one a program's getenv finds; bash would take
    // the last. Only the first is kept, so that both read the same.
    if (std::ranges::find(names, name) != names.end()) continue;
    names.push_back(name);
    if (kept_name(name) && safe_value(name, std::string_view(entry).substr(equals + 1)))
      kept.push_back(entry);
  }
  kept.push_back("HOME=" + root.home);
  kept.push_back("USER=" + root.name);
  kept.push_back("LOGNAME=" + root.name);
  kept.emplace_back(kElevatedPath);
  return kept;
}

}  // namespace kelvo::computer::tools
