// The file search: a depth-first walk below a checked base folder that opens only folders,
// relative to their parent's descriptor, never through a link and never into another mount.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <memory>

#include <fmt/format.h>

#include "base/utf8.h"
#include "computer/tools/files.h"
#include "computer/tools/lower_case.h"

namespace kelvo::computer::tools {
namespace fs = std::filesystem;
namespace {

// Folders whose names are tested but whose contents are not searched (besides dot-folders).
constexpr std::array<std::string_view, 9> kNotEntered = {
    "tmp",          "temp",         "caches",
    "windows",      "appdata",      "library",
    "node_modules", "$recycle.bin", "system volume information"};

struct Search {
  std::string lower_pattern;
  std::uint64_t mount;  // the base's: the walk never enters another mount
  std::vector<std::string> matches;
};

bool entered(std::string_view name, std::string_view lower_name) {
  if (name.starts_with('.')) return false;
  for (const std::string_view skipped : kNotEntered) {
    if (lower_name == skipped) return false;
  }
  return true;
}

// Opens the folder `name` below `parent` for reading when what is there now lies on `mount`;
// -1 otherwise. The object is checked as opened, not by its name, so a mount made onto the
// folder since its entry was read is not entered; the first open (O_PATH) does not reach into
// the file system, so a mount that would hang on being opened is not opened at all.
int open_folder_on_mount(int parent, const char* name, std::uint64_t mount) {
  const UniqueFd folder(::openat(parent, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder || mount_id(folder.get()) != mount) return -1;
  UniqueFd opened(::openat(folder.get(), ".", O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC));
  if (!opened || mount_id(opened.get()) != mount) return -1;
  return opened.release();
}

// Walks the open folder `fd` (owned) whose text is `shown`; true when it stopped at the limit.
bool find_matches(int fd, const std::string& shown, int depth, Search& search) {
  UniqueDir dir(::fdopendir(fd));
  if (!dir) {
    ::close(fd);
    return false;
  }
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (search.matches.size() >= kFoundMatches) return true;
    unsigned char type = entry->d_type;
    if (type == DT_UNKNOWN) {
      struct stat st {};
      if (::fstatat(::dirfd(dir.get()), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : DT_REG;
    }
    if (type == DT_LNK || is_protected_name(name)) continue;
    const std::string lower_name = lower_case(name);
    const bool match = name_matches(search.lower_pattern, lower_name);
    if (!match && type != DT_DIR) continue;
    std::string path = shown;
    if (!path.ends_with('/')) path += '/';
    path += base::utf8_lossy(name);
    if (match) search.matches.push_back(path);
    if (type == DT_DIR && entered(name, lower_name)) {
      // A folder at the depth limit, or one met once the matches are full, is not opened.
      if (search.matches.size() >= kFoundMatches) return true;
      if (depth + 1 == kSearchDepth) continue;
      if (search_before_opening) search_before_opening(path);
      const int child = open_folder_on_mount(::dirfd(dir.get()), entry->d_name, search.mount);
      if (child >= 0 && find_matches(child, path, depth + 1, search)) return true;
    }
  }
  return false;
}

}  // namespace

bool name_matches(std::string_view pattern, std::string_view name) {
  if (pattern.find('*') == std::string_view::npos)
    return name.find(pattern) != std::string_view::npos;
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (true) {
    const std::size_t star = pattern.find('*', start);
    pieces.push_back(pattern.substr(start, star == std::string_view::npos ? star : star - start));
    if (star == std::string_view::npos) break;
    start = star + 1;
  }
  std::size_t position = 0;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const std::string_view piece = pieces[i];
    if (piece.empty()) continue;
    if (i == 0) {  // the pattern does not begin with "*"
      if (!name.starts_with(piece)) return false;
      position = piece.size();
    } else if (i + 1 == pieces.size()) {  // the pattern does not end with "*"
      return name.size() - position >= piece.size() && name.ends_with(piece);
    } else {
      const std::size_t found = name.find(piece, position);
      if (found == std::string_view::npos) return false;
      position = found + piece.size();
    }
  }
  return true;
}

TaskOutcome find_files(std::string_view pattern, std::string_view search_path,
                       const fs::path& home) {
  if (pattern.empty()) return outcome_error("No search pattern was given.");
  const fs::path base = search_path.empty() ? home : expand_tilde(search_path, home);
  auto allowed = open_allowed_path(base.native(), home);
  if (!allowed) return outcome_error(allowed.error());
  const std::string shown = path_text(allowed->canonical);

  Search search{lower_case(pattern), allowed->mount, {}};
  bool truncated = false;
  const int fd = reopen_allowed(*allowed, O_RDONLY | O_DIRECTORY | O_NONBLOCK);
  if (fd >= 0) truncated = find_matches(fd, shown, 0, search);

  TaskOutcome outcome;
  outcome.output =
      fmt::format("{} match(es) for \"{}\" under {}{}", search.matches.size(), pattern, shown,
                  truncated ? fmt::format(" (first {} shown)", kFoundMatches) : "");
  outcome.data = nlohmann::json{{"base", shown},
                                {"matches", std::move(search.matches)},
                                {"pattern", std::string(pattern)},
                                {"truncated", truncated}};
  outcome.ok = true;
  return outcome;
}

}  // namespace kelvo::computer::tools
