#pragma once
// The user's appearance on the agent server: its description, the application icon (also put
// on the main window) and the files of a custom character model, kept in the memory cache.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kelvo::app {
struct App;
}

namespace kelvo::shell {

// 1 to 64 ASCII letters or digits.
bool is_valid_appearance_version(std::string_view version);
// 1 to 100 bytes of UTF-8, no leading ".", no control characters and none of / \ < > : " | ? *.
bool is_valid_character_file_name(std::string_view name);

// GET /appearance, passed through as received.
std::expected<nlohmann::json, std::string> appearance(app::App& app);
// The icon's bytes (empty for no usable version, when the main window gets the default icon).
std::expected<std::string, std::string> appearance_icon(app::App& app,
                                                        const std::optional<std::string>& version);
// One file of the character model; "Invalid character file." for a bad name or version.
std::expected<std::string, std::string> appearance_file(app::App& app, const std::string& name,
                                                        const std::string& version);

// Drops every cached file; the session ended, and the next account's files may differ.
void clear_appearance_cache(app::App& app);

}  // namespace kelvo::shell
