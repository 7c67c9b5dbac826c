#include "shell/update_package.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/log.h"

namespace kelvo::shell {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kSuffixLength = 6;  // as mkostemp makes it
constexpr int kNameTries = 16;
constexpr std::size_t kReadPiece = 1024 * 1024;

std::string os_error(std::string_view what, const fs::path& path, int error) {
  return fmt::format("Kelvo can't {} {}: {}.", what, path.string(), std::strerror(error));
}

fs::path folder_of(const fs::path& executable) {
  const fs::path folder = executable.parent_path();
  return folder.empty() ? fs::path(".") : folder;
}

// ".kelvo.update-" for the program file "kelvo".
std::string temporary_prefix(const fs::path& executable) {
  return fmt::format(".{}.update-", executable.filename().string());
}

bool is_temporary_name(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix) || name.size() != prefix.size() + kSuffixLength) return false;
  name.remove_prefix(prefix.size());
  return std::all_of(name.begin(), name.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

std::string random_suffix() {
  constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[kSuffixLength] = {};
  std::size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n > 0)
      got += static_cast<std::size_t>(n);
    else if (errno != EINTR)
      break;  // a name that is taken is tried again
  }
  std::string suffix;
  for (const unsigned char b : bytes) suffix += kAlphabet[b % kAlphabet.size()];
  return suffix;
}

}  // namespace

std::expected<PackageFile, std::string> PackageFile::create(const fs::path& executable,
                                                            const PackageStepHook& step) {
  struct stat current {};
  if (::stat(executable.c_str(), &current) != 0 || ::access(executable.c_str(), W_OK) != 0)
    return std::unexpected(os_error("replace", executable, errno));
  PackageFile file;
  file.executable_ = executable;
  file.step_ = step;
  file.mode_ = current.st_mode & 07777;
  const fs::path folder = folder_of(executable);
  file.fd_ = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (file.fd_ < 0 && (errno == EOPNOTSUPP || errno == EISDIR)) {
    // A file system without unnamed files: the file has its name from the start, and the next
    // start removes it if this process is killed before the rename.
    std::string name = (folder / (temporary_prefix(executable) + "XXXXXX")).string();
    file.fd_ = ::mkostemp(name.data(), O_CLOEXEC);
    if (file.fd_ >= 0) file.name_ = std::move(name);
  }
  if (file.fd_ < 0) return std::unexpected(os_error("write beside", executable, errno));
  if (file.step_) file.step_(PackageStep::Created);
  return file;
}

PackageFile::PackageFile(PackageFile&& other) noexcept
    : executable_(std::move(other.executable_)),
      step_(std::move(other.step_)),
      fd_(std::exchange(other.fd_, -1)),
      name_(std::exchange(other.name_, {})),
      size_(other.size_),
      mode_(other.mode_) {}

PackageFile::~PackageFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!name_.empty()) ::unlink(name_.c_str());
}

std::expected<void, std::string> PackageFile::append(std::span<const std::uint8_t> bytes) {
  const bool first = size_ == 0;
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::unexpected(os_error("write beside", executable_, n < 0 ? errno : EIO));
    bytes = bytes.subspan(static_cast<std::size_t>(n));
    size_ += static_cast<std::uint64_t>(n);
  }
  if (first && size_ > 0 && step_) step_(PackageStep::Writing);
  return {};
}

std::expected<void, std::string> PackageFile::read(
    const std::function<void(std::span<const std::uint8_t>)>& piece) const {
  std::vector<std::uint8_t> buffer(kReadPiece);
  std::uint64_t at = 0;
  while (at < size_) {
    const ssize_t n = ::pread(fd_, buffer.data(), buffer.size(), static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      return std::unexpected(os_error("read the update beside", executable_, n < 0 ? errno : EIO));
    piece(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(n)));
    at += static_cast<std::uint64_t>(n);
  }
  return {};
}

std::expected<void, std::string> PackageFile::view(
    const std::function<void(std::span<const std::uint8_t>)>& use) const {
  if (size_ == 0) {
    use({});
    return {};
  }
  void* bytes = ::mmap(nullptr, size_, PROT_READ, MAP_SHARED, fd_, 0);
  if (bytes == MAP_FAILED)
    return std::unexpected(os_error("read the update beside", executable_, errno));
  ::madvise(bytes, size_, MADV_SEQUENTIAL);
  use(std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(bytes), size_));
  ::munmap(bytes, size_);
  return {};
}

std::expected<void, std::string> PackageFile::give_name() {
  if (!name_.empty()) return {};
  const std::string from = fmt::format("/proc/self/fd/{}", fd_);
  const fs::path folder = folder_of(executable_);
  for (int i = 0; i < kNameTries; ++i) {
    std::string name = (folder / (temporary_prefix(executable_) + random_suffix())).string();
    if (::linkat(AT_FDCWD, from.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      name_ = std::move(name);
      return {};
    }
    if (errno != EEXIST) break;
  }
  return std::unexpected(os_error("write beside", executable_, errno));
}

std::expected<void, std::string> PackageFile::replace_program() {
  if (::fchmod(fd_, mode_ | S_IXUSR) != 0 || ::fsync(fd_) != 0)
    return std::unexpected(os_error("write beside", executable_, errno));
  if (auto named = give_name(); !named) return named;
  if (step_) step_(PackageStep::Renaming);
  if (::rename(name_.c_str(), executable_.c_str()) != 0)
    return std::unexpected(os_error("replace", executable_, errno));
  name_.clear();
  // The rename lasts once the folder is synced; a failure here leaves the new file in place.
  if (const int dir = ::open(folder_of(executable_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

void remove_update_leftovers(const fs::path& executable) {
  const std::string prefix = temporary_prefix(executable);
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder_of(executable), error)) {
    const std::string name = entry.path().filename().string();
    if (!is_temporary_name(name, prefix)) continue;
    struct stat st {};
    if (::lstat(entry.path().c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
      continue;
    if (::unlink(entry.path().c_str()) == 0)
      log::info(log::kApp, "removed {}, left by an update that was stopped", entry.path().string());
    else
      log::warn(log::kApp, "update leftover {}: {}", entry.path().string(), std::strerror(errno));
  }
}

}  // namespace kelvo::shell
