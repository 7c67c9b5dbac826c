#pragma once
// The file tools: read a text file, list a folder, find files and folders by name, all inside
// the home folder and only through the path rules. They only read.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "computer/tools/outcome.h"
#include "computer/tools/paths.h"

namespace kelvo::computer::tools {

inline constexpr std::size_t kReadPiece = 8192;
inline constexpr std::size_t kTextHeld = 204800;
inline constexpr std::size_t kListedEntries = 500;
inline constexpr std::size_t kFoundMatches = 200;
inline constexpr int kSearchDepth = 7;  // folders this far below the base are not entered

// `path` and `pattern` are the trimmed text arguments (empty: missing); `search_path` is the
// optional folder of the search (empty: the home folder).
TaskOutcome read_file(std::string_view path, const std::filesystem::path& home);
TaskOutcome list_files(std::string_view path, const std::filesystem::path& home);
TaskOutcome find_files(std::string_view pattern, std::string_view search_path,
                       const std::filesystem::path& home);

// The reading half of read_file, for an object the path rules let through.
TaskOutcome read_allowed_file(const AllowedPath& file);

// The name test of the search: both sides in Unicode lower case; without "*" the pattern is
// found anywhere, with "*" its pieces are placed in order (first and last anchored).
bool name_matches(std::string_view lower_pattern, std::string_view lower_name);

// For tests: when set, the search calls it with a folder's path after reading the folder's
// entry and before opening it, where another process could mount something onto it.
inline void (*search_before_opening)(const std::string& path) = nullptr;

}  // namespace kelvo::computer::tools
