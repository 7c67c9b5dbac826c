#include "voice/voice_archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include <fmt/format.h>

namespace kelvo::voice {
namespace {

namespace fs = std::filesystem;

bool is_separator(char c) { return c == '/' || c == '\\'; }

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::string error_text(zip_error_t* error) {
  std::string text = zip_error_strerror(error);
  return text;
}

std::string archive_error(zip* archive) { return zip_strerror(archive); }

std::uint64_t le(std::span<const std::uint8_t> bytes, std::size_t at, int width) {
  std::uint64_t v = 0;
  for (int i = width - 1; i >= 0; --i) v = (v << 8) | bytes[at + static_cast<std::size_t>(i)];
  return v;
}

// The entry names of the central directory, in its order, as raw bytes.
std::optional<std::vector<std::string>> central_names(std::span<const std::uint8_t> bytes) {
  constexpr std::size_t kEnd = 22;  // end of central directory record without its comment
  if (bytes.size() < kEnd) return std::nullopt;
  std::size_t end = bytes.size() - kEnd;
  const std::size_t lowest = bytes.size() > kEnd + 0xFFFF ? bytes.size() - kEnd - 0xFFFF : 0;
  while (le(bytes, end, 4) != 0x06054b50) {
    if (end == lowest) return std::nullopt;
    --end;
  }
  std::uint64_t count = le(bytes, end + 10, 2);
  std::uint64_t offset = le(bytes, end + 16, 4);
  if (count == 0xFFFF || offset == 0xFFFFFFFF) {  // the Zip64 record holds the real values
    if (end < 20 || le(bytes, end - 20, 4) != 0x07064b50) return std::nullopt;
    const std::uint64_t record = le(bytes, end - 20 + 8, 8);
    if (record > bytes.size() || bytes.size() - record < 56 || le(bytes, record, 4) != 0x06064b50)
      return std::nullopt;
    count = le(bytes, record + 32, 8);
    offset = le(bytes, record + 48, 8);
  }
  std::vector<std::string> names;
  std::uint64_t at = offset;
  for (std::uint64_t i = 0; i < count; ++i) {
    if (at > bytes.size() || bytes.size() - at < 46 || le(bytes, at, 4) != 0x02014b50)
      return std::nullopt;
    const std::uint64_t name_len = le(bytes, at + 28, 2);
    const std::uint64_t rest = name_len + le(bytes, at + 30, 2) + le(bytes, at + 32, 2);
    if (bytes.size() - at - 46 < rest) return std::nullopt;
    names.emplace_back(reinterpret_cast<const char*>(bytes.data() + at + 46), name_len);
    at += 46 + rest;
  }
  return names;
}

struct FileCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

std::string errno_text(int err) { return std::generic_category().message(err); }

bool write_all(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Creates the folders of `relative` below `root` one by one; none may be a link.
std::expected<void, std::string> make_folders(const fs::path& root, const fs::path& relative) {
  fs::path at = root;
  for (const auto& part : relative) {
    at /= part;
    if (::mkdir(at.c_str(), 0755) != 0 && errno != EEXIST)
      return std::unexpected(errno_text(errno));
    struct stat st {};
    if (::lstat(at.c_str(), &st) != 0) return std::unexpected(errno_text(errno));
    if (!S_ISDIR(st.st_mode)) return std::unexpected(fmt::format("{}: not a folder", at.string()));
  }
  return {};
}

// Writes one entry's content to a plain file, never through a link.
std::expected<void, std::string> write_entry(zip* archive, std::uint64_t index,
                                             const fs::path& target) {
  std::unique_ptr<zip_file_t, FileCloser> file(zip_fopen_index(archive, index, 0));
  if (!file) return std::unexpected(archive_error(archive));
  Fd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (out.fd < 0) return std::unexpected(fmt::format("{}: {}", target.string(), errno_text(errno)));
  std::vector<std::uint8_t> buffer(64 * 1024);
  for (;;) {
    const zip_int64_t n = zip_fread(file.get(), buffer.data(), buffer.size());
    if (n < 0) return std::unexpected(zip_error_strerror(zip_file_get_error(file.get())));
    if (n == 0) break;
    if (!write_all(out.fd, buffer.data(), static_cast<std::size_t>(n)))
      return std::unexpected(fmt::format("{}: {}", target.string(), errno_text(errno)));
  }
  return {};
}

// Whether `inner` lies inside `outer`, comparing whole path parts.
bool lies_inside(const fs::path& outer, const fs::path& inner) {
  const fs::path a = outer.lexically_normal();
  const fs::path b = inner.lexically_normal();
  auto ai = a.begin();
  auto bi = b.begin();
  for (; ai != a.end(); ++ai, ++bi) {
    if (ai->empty()) continue;  // the trailing "" of a path ending with a separator
    if (bi == b.end() || *ai != *bi) return false;
  }
  return bi != b.end();
}

std::expected<void, std::string> unpack_into(const ZipReader& archive, const fs::path& folder,
                                             std::span<const std::string> keep,
                                             std::size_t& written) {
  for (std::uint64_t index = 0; index < archive.count(); ++index) {
    const std::string& name = archive.name(index);
    std::string display = name;
    std::replace(display.begin(), display.end(), '\\', '/');
    const auto refuse = [&] {
      return std::unexpected(fmt::format("unsafe path in archive: {}", display));
    };
    for (std::size_t start = 0;;) {
      const std::size_t slash = display.find('/', start);
      const std::string_view piece = std::string_view(display).substr(
          start, slash == std::string::npos ? std::string::npos : slash - start);
      if (piece == "..") return refuse();
      if (slash == std::string::npos) break;
      start = slash + 1;
    }
    const auto parts = enclosed_parts(name);
    if (!parts) return refuse();
    const fs::path relative = without_top_folder(*parts);
    if (relative.empty() || is_folder_entry(name) || !is_kept(relative, keep)) continue;
    const fs::path target = folder / relative;
    if (!lies_inside(folder, target)) return refuse();
    if (auto made = make_folders(folder, relative.parent_path()); !made)
      return std::unexpected(made.error());
    if (auto done = write_entry(archive.get(), index, target); !done) return done;
    ++written;
  }
  return {};
}

}  // namespace

void ZipCloser::operator()(zip* archive) const { zip_discard(archive); }

std::optional<std::vector<std::string>> enclosed_parts(std::string_view name) {
  if (name.find('\0') != std::string_view::npos) return std::nullopt;
  if (name.empty()) return std::vector<std::string>{};
  // A root, a share (\\server\share, \\?\ and \\.\ device forms) or a drive ("C:", "C:x").
  if (is_separator(name[0])) return std::nullopt;
  if (name.size() >= 2 && is_ascii_letter(name[0]) && name[1] == ':') return std::nullopt;
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = start;
    while (end < name.size() && !is_separator(name[end])) ++end;
    const std::string_view part = name.substr(start, end - start);
    if (part == "..") {
      if (parts.empty()) return std::nullopt;
      parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.emplace_back(part);
    }
    if (end == name.size()) break;
    start = end + 1;
  }
  return parts;
}

fs::path without_top_folder(const std::vector<std::string>& parts) {
  fs::path out;
  for (std::size_t i = 1; i < parts.size(); ++i) out /= parts[i];
  return out;
}

bool is_folder_entry(std::string_view name) { return !name.empty() && is_separator(name.back()); }

bool is_kept(const fs::path& relative, std::span<const std::string> keep) {
  if (keep.empty()) return true;
  std::string text = relative.string();
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  });
  return std::any_of(keep.begin(), keep.end(),
                     [&](const std::string& ending) { return text.ends_with(ending); });
}

std::expected<ZipReader, std::string> ZipReader::open(std::span<const std::uint8_t> bytes) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (source == nullptr) {
    std::string text = error_text(&error);
    zip_error_fini(&error);
    return std::unexpected(text);
  }
  zip* archive = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
  if (archive == nullptr) {
    zip_source_free(source);
    std::string text = error_text(&error);
    zip_error_fini(&error);
    return std::unexpected(text);
  }
  zip_error_fini(&error);
  ZipReader reader;
  reader.archive_.reset(archive);
  auto names = central_names(bytes);
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  if (!names || count < 0 || names->size() != static_cast<std::uint64_t>(count))
    return std::unexpected("the central directory cannot be read");
  reader.names_ = std::move(*names);
  return reader;
}

std::expected<std::vector<std::uint8_t>, std::string> ZipReader::read(std::uint64_t index) const {
  std::unique_ptr<zip_file_t, FileCloser> file(zip_fopen_index(archive_.get(), index, 0));
  if (!file) return std::unexpected(archive_error(archive_.get()));
  std::vector<std::uint8_t> out;
  std::vector<std::uint8_t> buffer(64 * 1024);
  for (;;) {
    const zip_int64_t n = zip_fread(file.get(), buffer.data(), buffer.size());
    if (n < 0) return std::unexpected(zip_error_strerror(zip_file_get_error(file.get())));
    if (n == 0) break;
    out.insert(out.end(), buffer.begin(), buffer.begin() + n);
  }
  return out;
}

std::expected<std::size_t, std::string> extract_archive(std::span<const std::uint8_t> bytes,
                                                        const fs::path& destination,
                                                        std::span<const std::string> keep) {
  auto archive = ZipReader::open(bytes);
  if (!archive) return std::unexpected(fmt::format("bad archive: {}", archive.error()));
  std::error_code ec;
  const fs::path parent =
      destination.parent_path().empty() ? fs::path(".") : destination.parent_path();
  fs::create_directories(parent, ec);
  if (ec) return std::unexpected(ec.message());

  // A fresh folder beside the destination, renamed into place once complete.
  std::string pattern =
      (parent / fmt::format(".{}.unpack-XXXXXX", destination.filename().string())).string();
  if (::mkdtemp(pattern.data()) == nullptr) return std::unexpected(errno_text(errno));
  const fs::path staging = pattern;
  std::size_t written = 0;
  auto unpacked = unpack_into(*archive, staging, keep, written);
  if (unpacked) {
    // An older destination is moved aside first, since a folder is renamed only onto an empty
    // one, and removed once the new one stands.
    const fs::path old = fs::path(pattern + ".old");
    const bool had_old = fs::exists(fs::symlink_status(destination, ec));
    if (had_old && ::rename(destination.c_str(), old.c_str()) != 0) {
      unpacked = std::unexpected(errno_text(errno));
    } else if (::rename(staging.c_str(), destination.c_str()) != 0) {
      unpacked = std::unexpected(errno_text(errno));
      if (had_old) (void)::rename(old.c_str(), destination.c_str());
    } else if (had_old) {
      fs::remove_all(old, ec);
    }
  }
  if (!unpacked) {
    fs::remove_all(staging, ec);
    return std::unexpected(unpacked.error());
  }
  return written;
}

}  // namespace kelvo::voice
