#include "voice/voice_files.h"

#include <sodium.h>

#include <fstream>
#include <iterator>
#include <system_error>

#include <fmt/format.h>

#include "server/requests/ids.h"
#include "voice/voice_archive.h"

namespace kelvo::voice {
namespace {

namespace fs = std::filesystem;

bool entry_exists(const fs::path& p) {
  std::error_code ec;
  const auto status = fs::symlink_status(p, ec);
  return !ec && status.type() != fs::file_type::not_found;
}

bool regular_file_at(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(fs::status(p, ec)) && !ec;
}

std::optional<std::vector<std::uint8_t>> read_whole(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

}  // namespace

std::string sha256_hex(std::span<const std::uint8_t> bytes) {
  std::uint8_t digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, bytes.data(), bytes.size());
  return server::hex_lower(digest);
}

std::string sha256_hex(std::string_view bytes) {
  return sha256_hex(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

bool voice_files_installed(const fs::path& voice_dir) {
  for (const auto& asset : app::voice_assets())
    if (!entry_exists(voice_dir / fmt::format(".{}.ok", asset.dir))) return false;
  return regular_file_at(voice_dir / kVerifiedEngineArchive);
}

std::expected<VerifiedLibraries, std::string> verify_speech_engine_files(
    const fs::path& engine_dir, std::string_view engine_sha256) {
  const fs::path above = engine_dir.parent_path();
  if (above.empty() || above == engine_dir)
    return std::unexpected("Invalid voice runtime directory");
  const auto copy = read_whole(above / kVerifiedEngineArchive);
  if (!copy) return std::unexpected("Download the voice files again to verify the speech engine.");
  if (sha256_hex(*copy) != engine_sha256)
    return std::unexpected("The speech engine archive failed its integrity check.");
  auto archive = ZipReader::open(*copy);
  if (!archive) return std::unexpected("Invalid speech engine archive");

  const std::vector<std::string> keep{std::string(app::kEngineLibraryEnding)};
  VerifiedLibraries matched;
  for (std::uint64_t index = 0; index < archive->count(); ++index) {
    const std::string& name = archive->name(index);
    const auto parts = enclosed_parts(name);
    if (!parts) return std::unexpected("Invalid speech engine path");
    const fs::path relative = without_top_folder(*parts);
    if (relative.empty() || is_folder_entry(name) || !is_kept(relative, keep)) continue;
    const auto entry = archive->read(index);
    if (!entry) return std::unexpected("Cannot read speech engine archive");
    auto installed = read_whole(engine_dir / relative);
    if (!installed)
      return std::unexpected("The speech engine is incomplete. Download voice files again.");
    if (sha256_hex(*installed) != sha256_hex(*entry))
      return std::unexpected(
          "A speech engine library changed. Download voice files again before using it.");
    matched[relative.string()] = std::move(*installed);
  }
  if (matched.empty()) return std::unexpected("No verified speech engine libraries were found.");
  return matched;
}

}  // namespace kelvo::voice
