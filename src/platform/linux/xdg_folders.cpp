#include "platform/linux/xdg_folders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace kelvo::platform::linux_impl {
namespace {

constexpr const char* kIdentifier = "com.halvern.kelvo";

std::expected<std::filesystem::path, std::string> home() {
  if (const char* h = std::getenv("HOME"); h && *h == '/') return std::filesystem::path(h);
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir == '/')
    return std::filesystem::path(pw->pw_dir);
  return std::unexpected(std::string("the home folder is unknown"));
}

// An XDG variable counts only when it holds an absolute path.
std::expected<std::filesystem::path, std::string> base(const char* var, const char* fallback) {
  if (const char* v = std::getenv(var); v && *v == '/') return std::filesystem::path(v);
  auto h = home();
  if (!h) return h;
  return *h / fallback;
}

}  // namespace

std::expected<std::filesystem::path, std::string> XdgFolders::app_data_dir() {
  auto b = base("XDG_DATA_HOME", ".local/share");
  if (!b) return b;
  std::filesystem::path dir = *b / kIdentifier;
  std::error_code ec;
  std::filesystem::create_directories(*b, ec);
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    return std::unexpected("couldn't create " + dir.string());
  return dir;
}

std::expected<std::filesystem::path, std::string> XdgFolders::log_dir() {
  auto b = base("XDG_STATE_HOME", ".local/state");
  if (!b) return b;
  return *b / kIdentifier / "logs";
}

}  // namespace kelvo::platform::linux_impl
