#pragma once
// Path rules of the file tools: a path named by a task is confined to the home folder, and
// credential files and private application data stay out of reach, whatever case or link the
// path uses. The object is opened first; what is checked is the canonical path of that open
// descriptor, so a link swapped after the check cannot lead a tool elsewhere.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "computer/tools/unique_fd.h"

namespace kelvo::computer::tools {

inline constexpr std::string_view kNetworkPathRefused =
    "Network and device paths are not permitted.";
inline constexpr std::string_view kProtectedAsWritten =
    "Credential files and private application data are protected.";
inline constexpr std::string_view kPathUnavailable = "That path is unavailable.";
inline constexpr std::string_view kHomeUnavailable = "The home folder is unavailable.";
inline constexpr std::string_view kOutsideOrProtected =
    "This path is outside the permitted files or contains protected data.";
inline constexpr std::string_view kOtherMount =
    "Other file systems mounted inside the home folder are not permitted.";

// A checked object: an O_PATH descriptor of it and its canonical path.
struct AllowedPath {
  UniqueFd fd;
  std::filesystem::path canonical;
  std::uint64_t mount = 0;  // the mount id of the object, the home folder's own
};

// "~" alone is the home folder, "~/rest" and "~\rest" lie below it; anything else (trimmed) is
// taken as it stands. Never fails.
std::filesystem::path expand_tilde(std::string_view text, const std::filesystem::path& home);

// One name (a whole path component) that is never read, listed or found.
bool is_protected_name(std::string_view name);
// True when any component of the path is a protected name.
bool has_protected_component(const std::filesystem::path& path);

// The mount that the entry `name` of folder `dirfd` lies on, looked up without entering it or
// following a link; with an empty name, the mount of `dirfd`'s own object. None when the
// system can't tell.
std::optional<std::uint64_t> mount_id(int dirfd, const char* name = "");

// Applies every rule in order; the error is the refusal text for the user. Like `find -xdev`,
// the rules never cross into another mount below the home folder: the object must lie on the
// home folder's own mount.
std::expected<AllowedPath, std::string> open_allowed_path(std::string_view text,
                                                          const std::filesystem::path& home);
std::expected<std::filesystem::path, std::string> resolve_allowed_path(
    std::string_view text, const std::filesystem::path& home);

// Opens the checked object itself again with the given flags (through its descriptor, never
// through its path); -1 with errno set on failure.
int reopen_allowed(const AllowedPath& allowed, int flags);

// A path as text: invalid UTF-8 replaced by U+FFFD.
std::string path_text(const std::filesystem::path& path);

}  // namespace kelvo::computer::tools
