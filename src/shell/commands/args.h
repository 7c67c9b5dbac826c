#pragma once
// Reads a command's arguments from the page's JSON object, with the shell's error texts.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/character_state.h"
#include "base/json_text.h"
#include "server/prefs.h"
#include "server/voice_mode.h"

namespace kelvo::shell::commands {

template <typename T>
using Arg = std::expected<T, std::string>;  // the error is the page's error text

class Args {
 public:
  // `repeated`: keys the page's text gave twice inside `object` (see platform::PageMessage).
  Args(std::string_view command, const nlohmann::json& object, std::string window,
       const base::DuplicateKeys* repeated = nullptr);

  Arg<std::string> text(std::string_view key) const;
  Arg<std::optional<std::string>> optional_text(std::string_view key) const;
  Arg<std::vector<std::string>> texts(std::string_view key) const;
  Arg<std::optional<std::vector<std::string>>> optional_texts(std::string_view key) const;
  // Any JSON value, passed on unread; null is the value null.
  Arg<nlohmann::json> any(std::string_view key) const;
  // The optional array at `key` as it stands, for callers that read its items themselves.
  Arg<std::optional<nlohmann::json>> optional_array(std::string_view key) const;
  Arg<bool> flag(std::string_view key) const;
  // A whole number from 0 up; absent or null: none.
  Arg<std::optional<std::uint64_t>> optional_count(std::string_view key) const;
  Arg<server::VoiceMode> voice_mode(std::string_view key) const;
  Arg<app::CharacterState> character_state(std::string_view key) const;
  Arg<server::PrefsUpdate> prefs_update(std::string_view key) const;

  // "invalid args `{key}` for command `{command}`: {description}"
  std::string invalid(std::string_view key, std::string_view description) const;
  const std::string& command() const { return command_; }
  const std::string& window() const { return window_; }

 private:
  // The value at `key`; an error for a missing key (or for arguments that are not an object).
  Arg<const nlohmann::json*> required(std::string_view key) const;
  const nlohmann::json* find(std::string_view key) const;
  // A key the text gave twice directly inside the object at `key`.
  std::optional<std::string> repeated_in(std::string_view key) const;

  std::string command_;
  const nlohmann::json& object_;
  std::string window_;
  const base::DuplicateKeys* repeated_;
};

// "invalid type: {kind}, expected {expected}"
std::string invalid_type(const nlohmann::json& value, std::string_view expected);

}  // namespace kelvo::shell::commands
