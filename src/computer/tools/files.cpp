#include "computer/tools/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <memory>

#include <fmt/format.h>

#include "base/utf8.h"

namespace kelvo::computer::tools {
namespace fs = std::filesystem;
namespace {

std::string utc_seconds(std::time_t seconds) {
  std::tm tm{};
  ::gmtime_r(&seconds, &tm);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", tm.tm_year + 1900, tm.tm_mon + 1,
                     tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

}  // namespace

TaskOutcome read_allowed_file(const AllowedPath& file) {
  const std::string shown = path_text(file.canonical);
  const auto open_failure = [&](int error) {
    return outcome_error(fmt::format("Couldn't open {}: {}", shown, os_error_text(error)));
  };
  // Only regular files are read; the type is that of the object the rules checked.
  struct stat st {};
  if (::fstat(file.fd.get(), &st) != 0) return open_failure(errno);
  if (S_ISDIR(st.st_mode)) return open_failure(EISDIR);
  if (!S_ISREG(st.st_mode)) {
    return outcome_error(fmt::format("Couldn't open {}: not a regular file", shown));
  }
  UniqueFd fd(reopen_allowed(file, O_RDONLY | O_NONBLOCK | O_NOCTTY));
  if (!fd) return open_failure(errno);

  std::string held;
  held.reserve(65536);
  char piece[kReadPiece];
  while (held.size() <= kTextHeld) {
    const ssize_t n = ::read(fd.get(), piece, sizeof piece);
    if (n < 0) {
      if (errno == EINTR) continue;
      return outcome_error(fmt::format("Couldn't read {}: {}", shown, os_error_text(errno)));
    }
    if (n == 0) break;
    held.append(piece, static_cast<std::size_t>(n));
  }
  const bool truncated = held.size() > kTextHeld;
  if (truncated) held.resize(kTextHeld);
  if (held.find('\0') != std::string::npos) {
    return outcome_error(
        fmt::format("{} looks like a binary file, so Kelvo won't read it as text.", shown));
  }
  TaskOutcome outcome;
  outcome.output = base::utf8_lossy(held);
  if (truncated)
    outcome.output += fmt::format("\n[Only the first {} KB are shown.]", kTextHeld / 1024);
  outcome.data = nlohmann::json{{"bytes", held.size()}, {"path", shown}, {"truncated", truncated}};
  outcome.ok = true;
  return outcome;
}

TaskOutcome read_file(std::string_view path, const fs::path& home) {
  if (path.empty()) return outcome_error("No file path was given.");
  auto allowed = open_allowed_path(path, home);
  if (!allowed) return outcome_error(allowed.error());
  return read_allowed_file(*allowed);
}

TaskOutcome list_files(std::string_view path, const fs::path& home) {
  if (path.empty()) return outcome_error("No folder path was given.");
  auto allowed = open_allowed_path(path, home);
  if (!allowed) return outcome_error(allowed.error());
  const std::string shown = path_text(allowed->canonical);
  const int fd = reopen_allowed(*allowed, O_RDONLY | O_DIRECTORY | O_NONBLOCK);
  UniqueDir dir(fd >= 0 ? ::fdopendir(fd) : nullptr);
  if (!dir) {
    const int error = errno;
    if (fd >= 0) ::close(fd);
    return outcome_error(fmt::format("Couldn't open {}: {}", shown, os_error_text(error)));
  }

  nlohmann::json entries = nlohmann::json::array();
  bool truncated = false;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    // The rules first: they find an entry on another mount without asking its file system, which
    // the entry's attributes would (a hung network mount never answers).
    if (!resolve_allowed_path((allowed->canonical / entry->d_name).native(), home)) continue;
    struct stat st {};
    if (::fstatat(::dirfd(dir.get()), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (entries.size() == kListedEntries) {
      truncated = true;
      break;
    }
    const bool folder = S_ISDIR(st.st_mode);
    entries.push_back({{"kind", folder ? "dir" : "file"},
                       {"modified", utc_seconds(st.st_mtim.tv_sec)},
                       {"name", base::utf8_lossy(name)},
                       {"size", folder ? nlohmann::json(nullptr) : nlohmann::json(st.st_size)}});
  }
  TaskOutcome outcome;
  outcome.output = fmt::format("{} item(s) in {}{}", entries.size(), shown,
                               truncated ? fmt::format(" (first {} shown)", kListedEntries) : "");
  outcome.data =
      nlohmann::json{{"entries", std::move(entries)}, {"path", shown}, {"truncated", truncated}};
  outcome.ok = true;
  return outcome;
}

}  // namespace kelvo::computer::tools
