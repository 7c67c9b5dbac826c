#include "shell/appearance.h"

#include <cstdint>
#include <span>

#include "app/app.h"
#include "base/utf8.h"
#include "context/app_context.h"
#include "context/icon.h"
#include "context/png.h"
#include "server/api/endpoints.h"
#include "shell/account.h"

namespace kelvo::shell {
namespace {

constexpr std::string_view kInvalidFile = "Invalid character file.";
constexpr std::uint32_t kMaxIconSide = 4096;  // bigger pictures are not decoded

bool ascii_alnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The server the cached files belong to: the signed-in one, else the last one signed in to.
std::string cache_server(app::App& app) {
  if (auto url = session_info(app)) return *url;
  return prefs_snapshot(*app.state).last_server.value_or("");
}

std::uint32_t be32(std::span<const std::uint8_t> b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) |
         (std::uint32_t{b[at + 2]} << 8) | std::uint32_t{b[at + 3]};
}

// A PNG picture of sensible size, else none. The size is read from the header first, so that
// a small file can't ask for a huge picture.
std::optional<platform::Image> decode_icon(const std::string& bytes) {
  const std::span<const std::uint8_t> png(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                          bytes.size());
  if (png.size() < 24 || std::string_view(bytes).substr(12, 4) != "IHDR") return std::nullopt;
  if (be32(png, 16) > kMaxIconSide || be32(png, 20) > kMaxIconSide) return std::nullopt;
  auto picture = context::decode_png(png);
  if (!picture) return std::nullopt;
  return std::move(*picture);
}

// Puts the picture (or, for none, the default window icon) on the main window, if it exists.
void set_main_icon(app::App& app, std::optional<platform::Image> picture) {
  if (!picture) {
    if (!app.context || !app.context->default_window_icon) return;
    picture = app.context->default_window_icon;
  }
  app.services.host.post_to_main([&app, picture = std::move(*picture)] {
    if (app.services.host.has_window("main"))
      (void)app.services.host.set_window_icon("main", picture);
  });
}

// The cached bytes of `key`, or the download of `path_and_query` (then cached).
std::expected<std::string, std::string> cached_download(app::App& app,
                                                        const app::AppearanceKey& key,
                                                        const std::string& path_and_query,
                                                        std::size_t cap) {
  if (auto hit = app.appearance_cache.find(key)) return std::move(*hit);
  auto client = signed_in_client(app);
  if (!client) return std::unexpected(client.error());
  auto bytes = server::download_capped(*client, path_and_query, cap);
  if (!bytes) return std::unexpected(map_api_error(app, bytes.error()));
  app.appearance_cache.insert(key, *bytes);
  return std::move(*bytes);
}

}  // namespace

bool is_valid_appearance_version(std::string_view version) {
  if (version.empty() || version.size() > 64) return false;
  for (char c : version)
    if (!ascii_alnum(c)) return false;
  return true;
}

bool is_valid_character_file_name(std::string_view name) {
  if (name.empty() || name.size() > 100 || name.front() == '.' || !base::is_valid_utf8(name))
    return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (c < 0x20 || c == 0x7F) return false;
    if (std::string_view("/\\<>:\"|?*").find(static_cast<char>(c)) != std::string_view::npos)
      return false;
    // U+0080 to U+009F are C2 80 to C2 9F in UTF-8.
    if (c == 0xC2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) <= 0x9F)
      return false;
  }
  return true;
}

std::expected<nlohmann::json, std::string> appearance(app::App& app) {
  auto client = signed_in_client(app);
  if (!client) return std::unexpected(client.error());
  auto json = server::get_appearance(*client);
  if (!json) return std::unexpected(map_api_error(app, json.error()));
  return std::move(*json);
}

std::expected<std::string, std::string> appearance_icon(app::App& app,
                                                        const std::optional<std::string>& version) {
  if (!version || !is_valid_appearance_version(*version)) {
    set_main_icon(app, std::nullopt);
    return std::string();
  }
  const app::AppearanceKey key{cache_server(app), app::AppearanceKey::Kind::Icon, *version, {}};
  auto bytes = cached_download(app, key, server::appearance_icon_path(*version), server::kIconCap);
  if (!bytes) return bytes;
  if (auto picture = decode_icon(*bytes)) set_main_icon(app, std::move(picture));
  return bytes;
}

std::expected<std::string, std::string> appearance_file(app::App& app, const std::string& name,
                                                        const std::string& version) {
  if (!is_valid_character_file_name(name) || !is_valid_appearance_version(version))
    return std::unexpected(std::string(kInvalidFile));
  auto path = server::appearance_file_path(name, version);
  if (!path) return std::unexpected(std::string(kInvalidFile));
  const app::AppearanceKey key{cache_server(app), app::AppearanceKey::Kind::CharacterFile, version,
                               name};
  return cached_download(app, key, *path, server::kModelFileCap);
}

void clear_appearance_cache(app::App& app) { app.appearance_cache.clear(); }

}  // namespace kelvo::shell
