#include "server/records/record_io.h"

#include <limits>

namespace kelvo::server::record_detail {

Context Context::at(std::string_view key) const {
  if (duplicates == nullptr) return {};
  return {duplicates, (nlohmann::json::json_pointer(pointer) / std::string(key)).to_string()};
}

Context Context::at(std::size_t index) const {
  if (duplicates == nullptr) return {};
  return {duplicates, (nlohmann::json::json_pointer(pointer) / index).to_string()};
}

bool Context::duplicated(std::string_view key) const {
  return duplicates != nullptr && duplicates->contains({pointer, std::string(key)});
}

std::string kind_of(const nlohmann::json& value) {
  if (value.is_number_float()) return "floating point `" + value.dump() + "`";
  if (value.is_number()) return "integer `" + value.dump() + "`";
  if (value.is_string()) return "string";
  if (value.is_boolean()) return "boolean";
  if (value.is_null()) return "null";
  if (value.is_array()) return "sequence";
  return "map";
}

Failure wrong_type(const nlohmann::json& value, std::string_view expected) {
  return "invalid type: " + kind_of(value) + ", expected " + std::string(expected);
}

std::optional<Failure> read_value(const nlohmann::json& v, std::string& out, const Context&) {
  if (!v.is_string()) return wrong_type(v, "a string");
  out = v.get<std::string>();
  return std::nullopt;
}

std::optional<Failure> read_value(const nlohmann::json& v, bool& out, const Context&) {
  if (!v.is_boolean()) return wrong_type(v, "a boolean");
  out = v.get<bool>();
  return std::nullopt;
}

std::optional<Failure> read_value(const nlohmann::json& v, std::int64_t& out, const Context&) {
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return "invalid value: integer `" + v.dump() + "`, expected i64";
    out = static_cast<std::int64_t>(u);
    return std::nullopt;
  }
  if (!v.is_number_integer()) return wrong_type(v, "i64");
  out = v.get<std::int64_t>();
  return std::nullopt;
}

std::optional<Failure> read_value(const nlohmann::json& v, std::uint64_t& out, const Context&) {
  if (v.is_number_unsigned()) {
    out = v.get<std::uint64_t>();
    return std::nullopt;
  }
  if (v.is_number_integer()) {
    const auto s = v.get<std::int64_t>();
    if (s < 0) return "invalid value: integer `" + v.dump() + "`, expected u64";
    out = static_cast<std::uint64_t>(s);
    return std::nullopt;
  }
  return wrong_type(v, "u64");
}

std::optional<Failure> read_value(const nlohmann::json& v, double& out, const Context&) {
  if (!v.is_number()) return wrong_type(v, "f64");
  out = v.get<double>();
  return std::nullopt;
}

std::optional<Failure> read_value(const nlohmann::json& v, nlohmann::json& out, const Context&) {
  out = v;
  return std::nullopt;
}

std::string dump_compact(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace kelvo::server::record_detail
