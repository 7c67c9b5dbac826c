#pragma once
// Reading and writing of the records exchanged with the agent server. Reading is lenient:
// unknown keys are ignored, a record also reads from an array of its fields in order (the
// sequence form), and each field is required, defaulted or optional. A field's key given twice
// in the text fails. Writing is exact: keys in the record's order, by each field's rule.
//
// A record describes itself with `static constexpr std::string_view kName` and
// `static constexpr auto fields()`, a tuple of `field(...)` entries in order.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/json_text.h"

namespace kelvo::server {

enum class FieldKind { Required, Defaulted, Optional };

// Flags of a field.
inline constexpr unsigned kSequenceTail = 1;  // an optional field that may be left out at the
                                              // end of the sequence form
inline constexpr unsigned kOmitWhenNone = 2;  // an optional field written only when present

template <typename R, typename M>
struct Field {
  std::string_view key;
  M R::*member;
  FieldKind kind;
  unsigned flags = 0;
};

template <typename R, typename M>
constexpr Field<R, M> field(std::string_view key, M R::*member, FieldKind kind,
                            unsigned flags = 0) {
  return {key, member, kind, flags};
}

namespace record_detail {

template <typename T>
struct is_optional : std::false_type {};
template <typename T>
struct is_optional<std::optional<T>> : std::true_type {
  using type = T;
};
template <typename T>
struct is_vector : std::false_type {};
template <typename T>
struct is_vector<std::vector<T>> : std::true_type {
  using type = T;
};
template <typename T>
concept Record = requires {
  T::fields();
  T::kName;
};

// Where a read is within the parsed text, to find keys that were given twice.
struct Context {
  const base::DuplicateKeys* duplicates = nullptr;
  std::string pointer;
  Context at(std::string_view key) const;
  Context at(std::size_t index) const;
  bool duplicated(std::string_view key) const;
};

using Failure = std::string;
std::string kind_of(const nlohmann::json& value);
Failure wrong_type(const nlohmann::json& value, std::string_view expected);

std::optional<Failure> read_value(const nlohmann::json& v, std::string& out, const Context&);
std::optional<Failure> read_value(const nlohmann::json& v, bool& out, const Context&);
std::optional<Failure> read_value(const nlohmann::json& v, std::int64_t& out, const Context&);
std::optional<Failure> read_value(const nlohmann::json& v, std::uint64_t& out, const Context&);
std::optional<Failure> read_value(const nlohmann::json& v, double& out, const Context&);
std::optional<Failure> read_value(const nlohmann::json& v, nlohmann::json& out, const Context&);
template <typename T>
std::optional<Failure> read_value(const nlohmann::json& v, std::vector<T>& out, const Context& ctx);
template <Record R>
std::optional<Failure> read_value(const nlohmann::json& v, R& out, const Context& ctx);

template <typename T>
std::optional<Failure> read_value(const nlohmann::json& v, std::vector<T>& out,
                                  const Context& ctx) {
  if (!v.is_array()) return wrong_type(v, "a sequence");
  out.clear();
  out.reserve(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) {
    T element{};
    if (auto failure = read_value(v[i], element, ctx.at(i))) return failure;
    out.push_back(std::move(element));
  }
  return std::nullopt;
}

// A member that is present (in object form) or reached (in sequence form).
template <typename R, typename M>
std::optional<Failure> read_present(const Field<R, M>& f, const nlohmann::json& v, R& out,
                                    const Context& ctx) {
  if constexpr (is_optional<M>::value) {
    if (v.is_null()) {
      (out.*f.member).reset();
      return std::nullopt;
    }
    typename is_optional<M>::type value{};
    if (auto failure = read_value(v, value, ctx)) return failure;
    out.*f.member = std::move(value);
    return std::nullopt;
  } else {
    if (v.is_null() && !std::is_same_v<M, nlohmann::json>)
      return Failure("invalid type: null, expected field `" + std::string(f.key) + "`");
    return read_value(v, out.*f.member, ctx);
  }
}

// A member that is absent (in object form) or not reached (in sequence form).
template <typename R, typename M>
std::optional<Failure> read_absent(const Field<R, M>& f, bool in_sequence) {
  switch (f.kind) {
    case FieldKind::Defaulted:
      return std::nullopt;
    case FieldKind::Optional:
      if (!in_sequence || (f.flags & kSequenceTail) != 0) return std::nullopt;
      break;
    case FieldKind::Required:
      break;
  }
  return Failure("missing field `" + std::string(f.key) + "`");
}

template <Record R>
std::optional<Failure> read_value(const nlohmann::json& v, R& out, const Context& ctx) {
  constexpr auto fields = R::fields();
  constexpr std::size_t count = std::tuple_size_v<decltype(fields)>;
  std::optional<Failure> failure;
  if (v.is_object()) {
    std::apply(
        [&](const auto&... f) {
          auto one = [&](const auto& fd) {
            if (failure) return;
            if (ctx.duplicated(fd.key)) {
              failure = "duplicate field `" + std::string(fd.key) + "`";
              return;
            }
            const auto it = v.find(fd.key);
            failure =
                it == v.end() ? read_absent(fd, false) : read_present(fd, *it, out, ctx.at(fd.key));
          };
          (one(f), ...);
        },
        fields);
  } else if (v.is_array()) {
    if (v.size() > count)
      return "invalid length " + std::to_string(v.size()) + ", expected struct " +
             std::string(R::kName) + " with " + std::to_string(count) + " elements";
    std::size_t i = 0;
    std::apply(
        [&](const auto&... f) {
          auto one = [&](const auto& fd) {
            if (!failure)
              failure =
                  i < v.size() ? read_present(fd, v[i], out, ctx.at(i)) : read_absent(fd, true);
            ++i;
          };
          (one(f), ...);
        },
        fields);
    if (failure && failure->starts_with("missing field"))
      failure = "invalid length " + std::to_string(v.size()) + ", expected struct " +
                std::string(R::kName) + " with " + std::to_string(count) + " elements";
  } else {
    return wrong_type(v, "struct " + std::string(R::kName));
  }
  if (failure) return Failure(std::string(R::kName) + ": " + *failure);
  return std::nullopt;
}

template <typename J>
J to_json_value(const std::string& v) {
  return J(v);
}
template <typename J>
J to_json_value(bool v) {
  return J(v);
}
template <typename J>
J to_json_value(std::int64_t v) {
  return J(v);
}
template <typename J>
J to_json_value(std::uint64_t v) {
  return J(v);
}
template <typename J>
J to_json_value(double v) {
  return J(v);
}
template <typename J>
J to_json_value(const nlohmann::json& v) {
  return J(v);
}
template <typename J, typename T>
J to_json_value(const std::vector<T>& v);
template <typename J, Record R>
J to_json_value(const R& r);

template <typename J, typename T>
J to_json_value(const std::vector<T>& v) {
  J out = J::array();
  for (const T& element : v) out.push_back(to_json_value<J>(element));
  return out;
}

template <typename J, Record R>
J to_json_value(const R& r) {
  J out = J::object();
  std::apply(
      [&](const auto&... f) {
        auto one = [&](const auto& fd) {
          const auto& value = r.*fd.member;
          if constexpr (is_optional<std::remove_cvref_t<decltype(value)>>::value) {
            if (value)
              out[std::string(fd.key)] = to_json_value<J>(*value);
            else if ((fd.flags & kOmitWhenNone) == 0)
              out[std::string(fd.key)] = nullptr;
          } else {
            out[std::string(fd.key)] = to_json_value<J>(value);
          }
        };
        (one(f), ...);
      },
      R::fields());
  return out;
}

std::string dump_compact(const nlohmann::ordered_json& value);

}  // namespace record_detail

// Reads a record (or a list of records) from a JSON value parsed before.
template <typename T>
std::expected<T, std::string> read_record(const nlohmann::json& value) {
  T out{};
  if (auto failure = record_detail::read_value(value, out, record_detail::Context{}))
    return std::unexpected(std::move(*failure));
  return out;
}

// Reads a record (or a list of records) from the complete JSON text of a reply.
template <typename T>
std::expected<T, std::string> read_record_text(std::string_view text) {
  auto parsed = base::parse_json_text(text);
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  T out{};
  if (auto failure = record_detail::read_value(parsed->value, out,
                                               record_detail::Context{&parsed->duplicates, ""}))
    return std::unexpected(std::move(*failure));
  return out;
}

// Compact text, keys in the record's order.
template <typename T>
std::string write_record_text(const T& record) {
  return record_detail::dump_compact(record_detail::to_json_value<nlohmann::ordered_json>(record));
}
template <typename T>
nlohmann::ordered_json write_record_ordered(const T& record) {
  return record_detail::to_json_value<nlohmann::ordered_json>(record);
}
// A JSON value: every key present, in byte order once written.
template <typename T>
nlohmann::json write_record_value(const T& record) {
  return record_detail::to_json_value<nlohmann::json>(record);
}

}  // namespace kelvo::server
