#pragma once
// Semantic versions (MAJOR.MINOR.PATCH with an optional pre-release and build), compared by
// their precedence: build metadata is ignored, and a pre-release ranks below its release.
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo::shell {

struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre;  // the dot-separated pre-release identifiers; empty for a release
};

// None when the text is not a semantic version (no leading "v", no leading zeros).
std::optional<Version> parse_version(std::string_view text);

std::strong_ordering compare_versions(const Version& a, const Version& b);

// True only when `candidate` ranks strictly above `running`.
inline bool is_newer(const Version& candidate, const Version& running) {
  return compare_versions(candidate, running) == std::strong_ordering::greater;
}

}  // namespace kelvo::shell
