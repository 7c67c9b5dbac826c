#pragma once
// The preferences record and its file state.json.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "server/voice_mode.h"

namespace kelvo::server {

struct Prefs {
  std::optional<std::string> last_seen;
  std::string hotkey = "CommandOrControl+Shift+Space";
  server::VoiceMode voice_mode = server::VoiceMode::Push;
  bool speak_replies = true;
  bool autostart = true;
  std::optional<std::string> conversation_id;
  std::optional<std::string> input_device;
  std::optional<std::string> output_device;
  std::optional<std::string> agent_name;
  std::optional<std::string> last_server;
  bool computer_access = false;
  bool data_access = false;
  bool auto_approve_checks = true;
  std::optional<std::string> device_key;
  bool operator==(const Prefs&) const = default;
};

// The partial record of set_prefs; an absent field leaves the preference as it is.
struct PrefsUpdate {
  std::optional<std::string> hotkey{};
  std::optional<server::VoiceMode> voice_mode{};
  std::optional<bool> speak_replies{};
  std::optional<bool> autostart{};
  std::optional<std::string> input_device{};
  std::optional<std::string> output_device{};
  std::optional<bool> computer_access{};
  std::optional<bool> data_access{};
  std::optional<bool> auto_approve_checks{};
};

Prefs default_prefs();

// Never fails: a missing, unreadable or undecodable file gives the defaults as a whole.
Prefs load_prefs(const std::filesystem::path& path);
// Writes state.json.tmp (0600), syncs it, renames it over state.json and syncs the folder.
std::expected<void, std::string> save_prefs(const std::filesystem::path& path, const Prefs& prefs);

// The file's exact text: two-space indent, every key, nulls included, no final line break.
std::string prefs_file_text(const Prefs& prefs);
// The record as the pages get it, fields in file order.
nlohmann::ordered_json to_json(const Prefs& prefs);

// Decodes the `update` argument of set_prefs; the error is the decoder's complaint. A JSON value
// holds each key once: keys the text gave twice are refused by the caller, which saw the text.
std::expected<PrefsUpdate, std::string> decode_prefs_update(const nlohmann::json& value);

}  // namespace kelvo::server
