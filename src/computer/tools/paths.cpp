#include "computer/tools/paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <fstream>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "base/utf8.h"
#include "computer/tools/lower_case.h"

namespace kelvo::computer::tools {
namespace fs = std::filesystem;
namespace {

// Credential files and private application data, also where Linux keeps them.
constexpr std::array<std::string_view, 35> kProtectedNames = {".ssh",
                                                              ".aws",
                                                              ".env",
                                                              ".kube",
                                                              ".azure",
                                                              ".gnupg",
                                                              ".netrc",
                                                              ".npmrc",
                                                              "id_rsa",
                                                              ".pypirc",
                                                              "cookies",
                                                              "appdata",
                                                              "library",
                                                              "keychain",
                                                              "id_ecdsa",
                                                              ".kelvo_key",
                                                              "keychains",
                                                              "login data",
                                                              "id_ed25519",
                                                              "credentials",
                                                              "local state",
                                                              "tokens.json",
                                                              "secrets.json",
                                                              ".git-credentials",
                                                              "credential manager",
                                                              ".config",
                                                              ".local",
                                                              ".cache",
                                                              ".mozilla",
                                                              ".thunderbird",
                                                              ".password-store",
                                                              ".docker",
                                                              ".pki",
                                                              ".pgpass",
                                                              "keyrings"};
constexpr std::array<std::string_view, 4> kProtectedSuffixes = {".pem", ".key", ".p12", ".pfx"};
constexpr std::string_view kProtectedPrefix = ".env.";

// The path's components: "/" first for an absolute path; empty and "." components dropped.
std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> parts;
  if (path.starts_with('/')) parts.emplace_back("/");
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(start, end - start);
    if (!part.empty() && part != ".") parts.push_back(part);
    start = end + 1;
  }
  return parts;
}

// The components of `path` below `base`, or none when `path` does not begin with `base`.
std::optional<std::vector<std::string_view>> below(std::string_view path, std::string_view base) {
  auto parts = components(path);
  const auto base_parts = components(base);
  if (parts.size() < base_parts.size()) return std::nullopt;
  for (std::size_t i = 0; i < base_parts.size(); ++i) {
    if (parts[i] != base_parts[i]) return std::nullopt;
  }
  parts.erase(parts.begin(), parts.begin() + static_cast<std::ptrdiff_t>(base_parts.size()));
  return parts;
}

bool any_protected(const std::vector<std::string_view>& parts) {
  for (const std::string_view part : parts) {
    if (part != "/" && is_protected_name(part)) return true;
  }
  return false;
}

// Opens the object without reading it (a FIFO never blocks), following links, and reads back
// the canonical path of the descriptor. errno on failure.
std::expected<AllowedPath, int> open_canonical(const std::string& path) {
  if (path.empty()) return std::unexpected(ENOENT);
  if (path.find('\0') != std::string::npos) return std::unexpected(EINVAL);
  UniqueFd fd(::open(path.c_str(), O_PATH | O_CLOEXEC));
  if (!fd) return std::unexpected(errno);
  const std::string link = fmt::format("/proc/self/fd/{}", fd.get());
  std::string target(256, '\0');
  while (true) {
    const ssize_t n = ::readlink(link.c_str(), target.data(), target.size());
    if (n < 0) return std::unexpected(errno);
    if (static_cast<std::size_t>(n) < target.size()) {
      target.resize(static_cast<std::size_t>(n));
      break;
    }
    target.resize(target.size() * 2);
  }
  if (!target.starts_with('/')) return std::unexpected(ENOENT);  // not a path in this tree
  return AllowedPath{std::move(fd), fs::path(std::move(target))};
}

// The mount id that /proc reports for an open descriptor, for kernels whose statx has none.
std::optional<std::uint64_t> fdinfo_mount_id(int fd) {
  std::ifstream info(fmt::format("/proc/self/fdinfo/{}", fd));
  std::string key;
  std::uint64_t value = 0;
  while (info >> key >> value) {
    if (key == "mnt_id:") return value;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::uint64_t> mount_id(int dirfd, const char* name) {
  const bool own = *name == '\0';
  struct statx st {};
  const int flags =
      AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC | (own ? AT_EMPTY_PATH : 0);
  if (::statx(dirfd, name, flags, STATX_MNT_ID, &st) != 0) return std::nullopt;
  if (st.stx_mask & STATX_MNT_ID) return st.stx_mnt_id;
  if (own) return fdinfo_mount_id(dirfd);
  const UniqueFd entry(::openat(dirfd, name, O_PATH | O_NOFOLLOW | O_CLOEXEC));
  return entry ? fdinfo_mount_id(entry.get()) : std::nullopt;
}

fs::path expand_tilde(std::string_view text, const fs::path& home) {
  const std::string_view trimmed = base::trim_space(text);
  if (trimmed == "~") return home;
  if (trimmed.starts_with("~/") || trimmed.starts_with("~\\")) return home / trimmed.substr(2);
  return fs::path(trimmed);
}

bool is_protected_name(std::string_view name) {
  if (name.size() < 4) return false;  // no protected name, prefix or suffix is shorter
  const std::string lower = lower_case(name);
  if (lower.size() < 4) return false;
  for (const std::string_view protected_name : kProtectedNames) {
    if (lower == protected_name) return true;
  }
  if (lower.starts_with(kProtectedPrefix)) return true;
  for (const std::string_view suffix : kProtectedSuffixes) {
    if (lower.ends_with(suffix)) return true;
  }
  return false;
}

bool has_protected_component(const fs::path& path) {
  return any_protected(components(path.native()));
}

std::expected<AllowedPath, std::string> open_allowed_path(std::string_view text,
                                                          const fs::path& home) {
  std::string_view written = base::trim_space(text);
  if (written.starts_with("\\\\?\\")) written = base::trim_space(written.substr(4));
  if ((written.size() >= 2 && (written.starts_with("\\\\") || written.starts_with("//"))) ||
      written.find("://") != std::string_view::npos) {
    return std::unexpected(std::string(kNetworkPathRefused));
  }
  const fs::path expanded = expand_tilde(written, home);
  if (const auto part = below(expanded.native(), home.native()); part && any_protected(*part)) {
    return std::unexpected(std::string(kProtectedAsWritten));
  }
  auto opened = open_canonical(expanded.native());
  if (!opened) return std::unexpected(std::string(kPathUnavailable));
  const auto canonical_home = open_canonical(home.native());
  if (!canonical_home) return std::unexpected(std::string(kHomeUnavailable));
  const auto part = below(opened->canonical.native(), canonical_home->canonical.native());
  if (!part || any_protected(*part)) return std::unexpected(std::string(kOutsideOrProtected));
  const auto object_mount = mount_id(opened->fd.get());
  if (!object_mount || object_mount != mount_id(canonical_home->fd.get()))
    return std::unexpected(std::string(kOtherMount));
  opened->mount = *object_mount;
  return std::move(*opened);
}

std::expected<fs::path, std::string> resolve_allowed_path(std::string_view text,
                                                          const fs::path& home) {
  auto allowed = open_allowed_path(text, home);
  if (!allowed) return std::unexpected(std::move(allowed.error()));
  return std::move(allowed->canonical);
}

int reopen_allowed(const AllowedPath& allowed, int flags) {
  const std::string link = fmt::format("/proc/self/fd/{}", allowed.fd.get());
  return ::open(link.c_str(), flags | O_CLOEXEC);
}

std::string path_text(const fs::path& path) { return base::utf8_lossy(path.native()); }

}  // namespace kelvo::computer::tools
