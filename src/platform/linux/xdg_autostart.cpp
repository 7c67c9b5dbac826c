#include "platform/linux/xdg_autostart.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include <fmt/format.h>

namespace kelvo::platform::linux_impl {
namespace {

namespace fs = std::filesystem;

constexpr const char* kEntryName = "com.halvern.kelvo.desktop";

std::string errno_text(std::string_view what, const fs::path& path) {
  return fmt::format("{} {}: {}", what, path.string(), std::strerror(errno));
}

// Writes the file whole: a temporary beside it, synced, then renamed over it.
std::expected<void, std::string> write_file(const fs::path& path, const std::string& text) {
  const fs::path tmp = path.string() + ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return std::unexpected(errno_text("couldn't create", tmp));
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      auto err = errno_text("couldn't write", tmp);
      ::close(fd);
      ::unlink(tmp.c_str());
      return std::unexpected(err);
    }
    done += static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    auto err = errno_text("couldn't write", tmp);
    ::unlink(tmp.c_str());
    return std::unexpected(err);
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    auto err = errno_text("couldn't replace", path);
    ::unlink(tmp.c_str());
    return std::unexpected(err);
  }
  return {};
}

}  // namespace

XdgAutostart::XdgAutostart(std::vector<std::string> args) : args_(std::move(args)) {}

std::optional<fs::path> XdgAutostart::entry_path() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  fs::path base;
  if (config && *config == '/') {
    base = config;
  } else {
    const char* home = std::getenv("HOME");
    if (!home || *home != '/') return std::nullopt;
    base = fs::path(home) / ".config";
  }
  return base / "autostart" / kEntryName;
}

std::optional<std::string> exec_argument(std::string_view arg) {
  constexpr std::string_view kReserved = " \t\"'\\><~|&;$*?#()`";
  std::string quoted;
  bool needs_quotes = arg.empty();
  for (char c : arg) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return std::nullopt;
    if (kReserved.find(c) != std::string_view::npos) needs_quotes = true;
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  if (needs_quotes) quoted = "\"" + quoted + "\"";
  // The value itself is a desktop-entry string, in which a backslash is written twice.
  std::string value;
  for (char c : quoted) {
    if (c == '\\') value += '\\';
    value += c;
  }
  return value;
}

std::expected<void, std::string> XdgAutostart::enable() {
  auto path = entry_path();
  if (!path)
    return std::unexpected(
        std::string("no configuration folder (neither XDG_CONFIG_HOME nor HOME is set)"));
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected("couldn't find this program: " + ec.message());
  std::string exec;
  for (const std::string& arg : [&] {
         std::vector<std::string> all{exe.string()};
         all.insert(all.end(), args_.begin(), args_.end());
         return all;
       }()) {
    auto quoted = exec_argument(arg);
    if (!quoted)
      return std::unexpected(fmt::format("can't start `{}` from an autostart entry", arg));
    exec += (exec.empty() ? "" : " ") + *quoted;
  }
  fs::create_directories(path->parent_path(), ec);
  if (ec)
    return std::unexpected(
        fmt::format("couldn't create {}: {}", path->parent_path().string(), ec.message()));
  const std::string text = fmt::format(
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=Kelvo\n"
      "Comment=Start Kelvo in the background at log-in\n"
      "Exec={}\n"
      "Terminal=false\n"
      "NoDisplay=true\n"
      "X-GNOME-Autostart-enabled=true\n",
      exec);
  return write_file(*path, text);
}

std::expected<void, std::string> XdgAutostart::disable() {
  auto path = entry_path();
  if (!path) return {};  // nowhere an entry could be
  if (::unlink(path->c_str()) != 0 && errno != ENOENT)
    return std::unexpected(errno_text("couldn't remove", *path));
  return {};
}

}  // namespace kelvo::platform::linux_impl
