#include "shell/commands/args.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace kelvo::shell::commands {
namespace {

using nlohmann::json;

std::string describe(const json& v) {
  switch (v.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return fmt::format("boolean `{}`", v.get<bool>());
    case json::value_t::number_integer:
      return fmt::format("integer `{}`", v.get<std::int64_t>());
    case json::value_t::number_unsigned:
      return fmt::format("integer `{}`", v.get<std::uint64_t>());
    case json::value_t::number_float:
      return fmt::format("floating point `{}`", v.dump());
    case json::value_t::string:
      return fmt::format("string {}", v.dump());
    case json::value_t::array:
      return "sequence";
    case json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

}  // namespace

std::string invalid_type(const json& value, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe(value), expected);
}

Args::Args(std::string_view command, const json& object, std::string window,
           const base::DuplicateKeys* repeated)
    : command_(command), object_(object), window_(std::move(window)), repeated_(repeated) {}

std::string Args::invalid(std::string_view key, std::string_view description) const {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command_, description);
}

const json* Args::find(std::string_view key) const {
  if (!object_.is_object()) return nullptr;
  auto it = object_.find(key);
  return it == object_.end() ? nullptr : &*it;
}

std::optional<std::string> Args::repeated_in(std::string_view key) const {
  if (repeated_ == nullptr) return std::nullopt;
  const std::string pointer = (json::json_pointer() / std::string(key)).to_string();
  for (const auto& [object, repeated] : *repeated_)
    if (object == pointer) return repeated;
  return std::nullopt;
}

Arg<const json*> Args::required(std::string_view key) const {
  const json* v = find(key);
  if (!v)
    return std::unexpected(
        invalid(key, fmt::format("command {} missing required key {}", command_, key)));
  return v;
}

Arg<std::string> Args::text(std::string_view key) const {
  auto v = required(key);
  if (!v) return std::unexpected(v.error());
  if (!(*v)->is_string()) return std::unexpected(invalid(key, invalid_type(**v, "a string")));
  return (*v)->get<std::string>();
}

Arg<std::optional<std::string>> Args::optional_text(std::string_view key) const {
  const json* v = find(key);
  if (!v || v->is_null()) return std::optional<std::string>();
  if (!v->is_string()) return std::unexpected(invalid(key, invalid_type(*v, "a string")));
  return std::optional<std::string>(v->get<std::string>());
}

namespace {
Arg<std::vector<std::string>> read_texts(const Args& args, std::string_view key, const json& v) {
  if (!v.is_array()) return std::unexpected(args.invalid(key, invalid_type(v, "a sequence")));
  std::vector<std::string> out;
  for (const auto& item : v) {
    if (!item.is_string())
      return std::unexpected(args.invalid(key, invalid_type(item, "a string")));
    out.push_back(item.get<std::string>());
  }
  return out;
}
}  // namespace

Arg<std::vector<std::string>> Args::texts(std::string_view key) const {
  auto v = required(key);
  if (!v) return std::unexpected(v.error());
  return read_texts(*this, key, **v);
}

Arg<std::optional<std::vector<std::string>>> Args::optional_texts(std::string_view key) const {
  const json* v = find(key);
  if (!v || v->is_null()) return std::optional<std::vector<std::string>>();
  auto list = read_texts(*this, key, *v);
  if (!list) return std::unexpected(list.error());
  return std::optional<std::vector<std::string>>(std::move(*list));
}

Arg<json> Args::any(std::string_view key) const {
  auto v = required(key);
  if (!v) return std::unexpected(v.error());
  return **v;
}

Arg<std::optional<json>> Args::optional_array(std::string_view key) const {
  const json* v = find(key);
  if (!v || v->is_null()) return std::optional<json>();
  if (!v->is_array()) return std::unexpected(invalid(key, invalid_type(*v, "a sequence")));
  return std::optional<json>(*v);
}

Arg<std::optional<std::uint64_t>> Args::optional_count(std::string_view key) const {
  const json* v = find(key);
  if (!v || v->is_null()) return std::optional<std::uint64_t>();
  if (!v->is_number_integer() || (!v->is_number_unsigned() && v->get<std::int64_t>() < 0))
    return std::unexpected(invalid(key, invalid_type(*v, "u64")));
  return std::optional<std::uint64_t>(v->get<std::uint64_t>());
}

Arg<bool> Args::flag(std::string_view key) const {
  auto v = required(key);
  if (!v) return std::unexpected(v.error());
  if (!(*v)->is_boolean()) return std::unexpected(invalid(key, invalid_type(**v, "a boolean")));
  return (*v)->get<bool>();
}

Arg<server::VoiceMode> Args::voice_mode(std::string_view key) const {
  auto v = required(key);
  if (!v) return std::unexpected(v.error());
  auto mode = server::voice_mode_from_json(**v);
  if (mode) return *mode;
  if (mode.error().unknown_name) return std::unexpected(invalid(key, mode.error().text));
  return std::unexpected(invalid(key, invalid_type(**v, "a voice mode")));
}

Arg<app::CharacterState> Args::character_state(std::string_view key) const {
  auto v = required(key);
  if (!v) return std::unexpected(v.error());
  if ((*v)->is_string()) {
    if (auto state = app::parse_character_state((*v)->get_ref<const std::string&>())) return *state;
    return std::unexpected(invalid(
        key, fmt::format("unknown variant `{}`, expected one of `{}`", (*v)->get<std::string>(),
                         fmt::join(app::kCharacterStateNames, "`, `"))));
  }
  return std::unexpected(invalid(key, invalid_type(**v, "a character state")));
}

Arg<server::PrefsUpdate> Args::prefs_update(std::string_view key) const {
  auto v = required(key);
  if (!v) return std::unexpected(v.error());
  if ((*v)->is_null())
    return std::unexpected(invalid(key, invalid_type(**v, "struct PrefsUpdate")));
  // The update is read as strictly as the preferences file: no key given twice.
  if (auto repeated = repeated_in(key))
    return std::unexpected(invalid(key, fmt::format("duplicate field `{}`", *repeated)));
  auto update = server::decode_prefs_update(**v);
  if (!update) return std::unexpected(invalid(key, update.error()));
  return *update;
}

}  // namespace kelvo::shell::commands
