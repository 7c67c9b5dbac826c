#pragma once
// The file an update package is downloaded into: made in the program's own folder (so that it
// can take the program's place by a rename) but unnamed there while it is written and checked,
// so that a process killed meanwhile leaves nothing behind. Only a verified file gets a name,
// for the moment before the rename; a name left by a process killed at that moment is removed
// at the next start.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>

namespace kelvo::shell {

// Where an installation stands, for tests that stop the process there.
enum class PackageStep {
  Created,   // the empty file exists
  Writing,   // a first piece is written
  Renaming,  // the checked file has its temporary name, and is about to replace the program
};
using PackageStepHook = std::function<void(PackageStep)>;

class PackageFile {
 public:
  // A new empty file beside `executable`, which must be a file this process may replace; the
  // error text when the program's folder takes no file. `step` sees each step as it is reached.
  static std::expected<PackageFile, std::string> create(const std::filesystem::path& executable,
                                                        const PackageStepHook& step = {});
  PackageFile(PackageFile&& other) noexcept;
  PackageFile& operator=(PackageFile&&) = delete;
  ~PackageFile();  // a file that did not replace the program is gone with it

  std::expected<void, std::string> append(std::span<const std::uint8_t> bytes);
  std::uint64_t size() const { return size_; }
  // The whole file read back in pieces, in order; an error text when it cannot be read.
  std::expected<void, std::string> read(
      const std::function<void(std::span<const std::uint8_t>)>& piece) const;
  // The whole file at once, mapped read-only (the pages are the file's, not the process's own
  // memory), for `use`.
  std::expected<void, std::string> view(
      const std::function<void(std::span<const std::uint8_t>)>& use) const;
  // Gives the file the program's permissions (and its owner's execute bit), syncs it and
  // renames it over the program; the program's path holds the old file or the new one, whole.
  std::expected<void, std::string> replace_program();

 private:
  PackageFile() = default;
  std::expected<void, std::string> give_name();

  std::filesystem::path executable_;
  PackageStepHook step_;
  int fd_ = -1;
  std::string name_;  // the file's path once it has one (a folder without unnamed files: at once)
  std::uint64_t size_ = 0;
  unsigned mode_ = 0;  // the program's permission bits
};

// Removes the temporary files an installation killed before its rename left beside
// `executable` (this user's regular files under the name the installer gives them).
void remove_update_leftovers(const std::filesystem::path& executable);

}  // namespace kelvo::shell
