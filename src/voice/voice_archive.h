#pragma once
// Reading the voice files' ZIP archives from memory: the rule every entry name must pass, and
// the unpacker that writes an archive's files below a folder.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct zip;

namespace kelvo::voice {

// The name as a relative path when it is enclosed: no NUL, no root, drive, share or device
// prefix (slash and backslash both separate), and no ".." that climbs above the start. `.`
// parts are dropped; ".." cancels the part before it.
std::optional<std::vector<std::string>> enclosed_parts(std::string_view name);
// The enclosed name without its first part (the archive's top folder): empty for a name of
// one part.
std::filesystem::path without_top_folder(const std::vector<std::string>& parts);
// Whether an entry is a folder entry (its name ends with a slash or a backslash).
bool is_folder_entry(std::string_view name);
// Whether the relative path, lowercased, ends with one of the endings (none: every path).
bool is_kept(const std::filesystem::path& relative, std::span<const std::string> keep);

// An archive opened over bytes held in memory (which must outlive it). Entry names come from
// the central directory as stored: the ZIP library turns a NUL inside a name into a space, which
// would hide it from the name rule.
struct ZipCloser {
  void operator()(zip* archive) const;
};
class ZipReader {
 public:
  static std::expected<ZipReader, std::string> open(std::span<const std::uint8_t> bytes);
  std::uint64_t count() const { return names_.size(); }
  // The entry's name exactly as stored, NUL bytes included.
  const std::string& name(std::uint64_t index) const { return names_[index]; }
  // The entry's whole decompressed content; its CRC-32 is checked as it is read.
  std::expected<std::vector<std::uint8_t>, std::string> read(std::uint64_t index) const;
  zip* get() const { return archive_.get(); }

 private:
  std::unique_ptr<zip, ZipCloser> archive_;
  std::vector<std::string> names_;
};

// Writes the archive's files below `destination` (its top folder dropped), only those whose
// path ends with one of `keep` when that is not empty; the count of files written. Unpacks into
// a fresh temporary folder beside `destination`, renamed into place once every entry is
// written; what the destination held before stays when the unpacking fails.
std::expected<std::size_t, std::string> extract_archive(std::span<const std::uint8_t> bytes,
                                                        const std::filesystem::path& destination,
                                                        std::span<const std::string> keep);

}  // namespace kelvo::voice
