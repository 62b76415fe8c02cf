#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/error.h"
#include "jsonrpc/error_object.h"
#include "jsonrpc/read_errors.h"

namespace tavolen::jsonrpc {

using Value = nlohmann::json;

// Where in a value a reader is, and where it puts its error. Readers return
// false on failure; the first error reported is the one kept, together with
// the place it was found at ("clientInfo.name", "items[2]"). The wire texts
// of read errors carry no place, so the place is kept beside the message.
//
// A path is a chain of segments through the callers' frames (as the readers
// nest), so it is passed down by value and never stored.
class Path {
 public:
  explicit Path(std::string& error, std::string* location = nullptr)
      : error_(&error), location_(location) {}

  // The path of a member of the object (or record) here.
  Path field(std::string_view name) const { return Path(*this, name, 0); }
  // The path of an element of the array here.
  Path index(std::size_t position) const { return Path(*this, {}, position); }

  bool report(std::string message) const;

  // The segments from the root: "a.b[2].c"; empty at the root.
  std::string location() const;

 private:
  Path(const Path& parent, std::string_view field, std::size_t position)
      : error_(parent.error_),
        location_(parent.location_),
        parent_(&parent),
        field_(field),
        position_(position) {}

  std::string* error_;
  std::string* location_;
  const Path* parent_ = nullptr;
  std::string_view field_;  // empty for an index segment
  std::size_t position_ = 0;
};

struct ReadError {
  std::string message;
  std::string location;  // where the failure is ("" for the value itself)
  // The system's error value: invalid params with the reader's text.
  base::Error to_error() const { return base::Error::invalid_params(message); }
  friend bool operator==(const ReadError&, const ReadError&) = default;
};

// ---- member values ----------------------------------------------------------

template <class T>
struct IntegerTypeName;
template <>
struct IntegerTypeName<std::uint8_t> {
  static constexpr std::string_view value = "u8";
};
template <>
struct IntegerTypeName<std::uint16_t> {
  static constexpr std::string_view value = "u16";
};
template <>
struct IntegerTypeName<std::uint32_t> {
  static constexpr std::string_view value = "u32";
};
template <>
struct IntegerTypeName<std::uint64_t> {
  static constexpr std::string_view value = "u64";
};
template <>
struct IntegerTypeName<std::int32_t> {
  static constexpr std::string_view value = "i32";
};
template <>
struct IntegerTypeName<std::int64_t> {
  static constexpr std::string_view value = "i64";
};

// Reads an integer of the range [min, max]; `type_name` is the expected text
// ("u32", "usize", ...). A fraction or exponent is an invalid type, an
// integer outside the range an invalid value.
bool read_integer_in_range(const Value& value, std::int64_t min, std::uint64_t max,
                           std::string_view type_name, Path path, Value& checked);

template <std::integral T>
bool read_integer(const Value& value, T& out, Path path,
                  std::string_view type_name = IntegerTypeName<T>::value) {
  Value checked;
  const auto min = static_cast<std::int64_t>(std::numeric_limits<T>::min());
  const auto max = static_cast<std::uint64_t>(std::numeric_limits<T>::max());
  if (!read_integer_in_range(value, min, max, type_name, path, checked)) return false;
  out = checked.is_number_unsigned() ? static_cast<T>(checked.get<std::uint64_t>())
                                     : static_cast<T>(checked.get<std::int64_t>());
  return true;
}

bool read_string(const Value& value, std::string& out, Path path);
bool read_bool(const Value& value, bool& out, Path path);
bool read_double(const Value& value, double& out, Path path);

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};
// An id type: a text given to it explicitly, and handed back by str().
template <class T>
concept TextId = !std::is_same_v<T, std::string> && std::is_constructible_v<T, std::string> &&
                 !std::is_convertible_v<std::string, T> && requires(const T& id) {
  { id.str() } -> std::same_as<const std::string&>;
};

// Reads any member type: strings, ids, booleans, integers, doubles, free
// JSON, none-able values, lists, and records or enumerations through their
// own from_json(const Value&, T&, Path).
template <class T>
bool read_value(const Value& value, T& out, Path path) {
  if constexpr (std::is_same_v<T, std::string>) {
    return read_string(value, out, path);
  } else if constexpr (std::is_same_v<T, bool>) {
    return read_bool(value, out, path);
  } else if constexpr (std::is_integral_v<T>) {
    return read_integer(value, out, path);
  } else if constexpr (std::is_floating_point_v<T>) {
    double number = 0;
    if (!read_double(value, number, path)) return false;
    out = static_cast<T>(number);
    return true;
  } else if constexpr (std::is_same_v<T, Value>) {
    out = value;
    return true;
  } else if constexpr (TextId<T>) {
    std::string text;
    if (!read_string(value, text, path)) return false;
    out = T(std::move(text));
    return true;
  } else if constexpr (IsOptional<T>::value) {
    if (value.is_null()) {
      out.reset();
      return true;
    }
    typename T::value_type inner{};
    if (!read_value(value, inner, path)) return false;
    out = std::move(inner);
    return true;
  } else if constexpr (IsVector<T>::value) {
    if (!value.is_array()) return path.report(invalid_type_error(value, "a sequence"));
    T elements;
    elements.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
      typename T::value_type item{};
      if (!read_value(value[i], item, path.index(i))) return false;
      elements.push_back(std::move(item));
    }
    out = std::move(elements);
    return true;
  } else {
    return from_json(value, out, path);
  }
}

// ---- enumerations -------------------------------------------------------------

// Reads a unit variant given as "name" or {"name": null}; returns the index
// of the variant in `names`.
std::optional<std::size_t> read_variant_index(const Value& value,
                                              std::span<const std::string_view> names, Path path);

template <class E, std::size_t N>
bool read_enum(const Value& value, E& out, Path path, const std::array<std::string_view, N>& names,
               const std::array<E, N>& variants) {
  const std::optional<std::size_t> index = read_variant_index(value, names, path);
  if (!index) return false;
  out = variants[*index];
  return true;
}

// ---- records --------------------------------------------------------------------

// Reads a record's members from an object (by name) or an array (by
// position, in declaration order), producing the fixed error texts:
//
//   bool from_json(const Value& v, TurnSendParams& r, Path p) {
//     ObjectMapper o(v, p, "TurnSendParams");
//     return o && o.map("text", r.text) && o.map_optional("threadId", r.thread_id) &&
//            o.map_optional("fresh", r.fresh) && o.done();
//   }
//
// Member kinds: map (required), map_optional (none-able with a default of
// none), map_nullable (none-able without a default: the array form must
// reach it), map_default (default-valued: `out` already holds the default).
// In the object form a missing required member is reported only after every
// present member has read, so a member's bad value is reported first. An
// array too short for a required member is reported by done(), once every
// member has been mapped, so the record's member count is the number of
// members mapped and never typed by hand.
class ObjectMapper {
 public:
  ObjectMapper(const Value& value, Path path, std::string_view record_name);

  explicit operator bool() const { return ok_; }

  template <class T>
  bool map(std::string_view name, T& out) {
    return read_member(name, out, MemberKind::kRequired);
  }
  template <class T>
  bool map_optional(std::string_view name, std::optional<T>& out) {
    return read_member(name, out, MemberKind::kNoneableWithDefault);
  }
  template <class T>
  bool map_nullable(std::string_view name, std::optional<T>& out) {
    return read_member(name, out, MemberKind::kNoneable);
  }
  template <class T>
  bool map_default(std::string_view name, T& out) {
    return read_member(name, out, MemberKind::kDefaultValued);
  }

  // Reports a deferred missing member, a too short array or surplus array
  // elements.
  bool done();

 private:
  enum class MemberKind { kRequired, kNoneable, kNoneableWithDefault, kDefaultValued };

  template <class T>
  bool read_member(std::string_view name, T& out, MemberKind kind) {
    const std::size_t position = next_index_;
    const Value* member = find(name, kind);
    if (!ok_) return false;
    if (member == nullptr) return true;
    const Path member_path = value_.is_array() ? path_.index(position) : path_.field(name);
    if (read_value(*member, out, member_path)) return true;
    ok_ = false;
    return false;
  }

  // The member's value, or null when it is absent; an absence that fails is
  // remembered and reported by done().
  const Value* find(std::string_view name, MemberKind kind);

  const Value& value_;
  Path path_;
  std::string_view record_name_;
  std::size_t next_index_ = 0;
  std::string missing_member_;
  std::optional<std::size_t> short_at_;  // array form: the first required position missing
  bool ok_ = true;
};

// Reads a whole value as T.
template <class T>
std::expected<T, ReadError> read_record(const Value& value) {
  std::string error;
  std::string location;
  T record{};
  if (!read_value(value, record, Path(error, &location))) {
    return std::unexpected(ReadError{std::move(error), std::move(location)});
  }
  return record;
}

// ---- member names ----------------------------------------------------------------

namespace detail {
// The names being noted on this thread, or null while none are.
std::vector<std::string>*& noted_member_names();
void note_member_name(std::string_view name);
inline bool noting_member_names() { return noted_member_names() != nullptr; }
}  // namespace detail

// The names of the members a record reads, in the order it reads them: its
// reader run on an empty object while every member looked up is noted (none
// is found, and no mapper stops at a missing one while names are noted).
template <class T>
std::vector<std::string> member_names_of() {
  std::vector<std::string> names;
  detail::noted_member_names() = &names;
  std::string error;
  T record{};
  (void)from_json(Value::object(), record, Path(error));
  detail::noted_member_names() = nullptr;
  return names;
}

// ---- request params -------------------------------------------------------------

inline constexpr std::string_view kMissingParams = "missing params";

// Reads a request's params as T: none gives "missing params"; any reading
// failure gives the invalid-params error with the reader's text.
template <class T>
std::expected<T, JsonRpcErrorObject> read_params(const std::optional<Value>& params) {
  if (!params || params->is_null()) {
    return std::unexpected(JsonRpcErrorObject::invalid_params(std::string(kMissingParams)));
  }
  auto record = read_record<T>(*params);
  if (!record)
    return std::unexpected(JsonRpcErrorObject::invalid_params(std::move(record.error().message)));
  return std::move(*record);
}

// As read_params, but none reads as the empty object would (for the methods
// whose records have a default for every member).
template <class T>
std::expected<T, JsonRpcErrorObject> read_params_or_default(const std::optional<Value>& params) {
  if (!params || params->is_null()) return read_params<T>(Value::object());
  return read_params<T>(params);
}

// As read_params, but null params read as the empty object would; only
// params left out altogether answer "missing params".
template <class T>
std::expected<T, JsonRpcErrorObject> read_params_null_as_default(
    const std::optional<Value>& params) {
  if (params && params->is_null()) return read_params<T>(Value::object());
  return read_params<T>(params);
}

// As read_params, but none reads as null would: the record's own reader
// says what a request without params means.
template <class T>
std::expected<T, JsonRpcErrorObject> read_params_none_as_null(const std::optional<Value>& params) {
  if (!params) return read_params_none_as_null<T>(Value(nullptr));
  auto record = read_record<T>(*params);
  if (!record)
    return std::unexpected(JsonRpcErrorObject::invalid_params(std::move(record.error().message)));
  return std::move(*record);
}

// What a method makes of absent (or null) params.
enum class ParamsRule {
  kRequired,            // "missing params"
  kAbsentReadsAsEmpty,  // read as {} would be: every member has its default
  kNullReadsAsEmpty,    // none answers "missing params"; null reads as {}
  kAbsentReadsAsNull,   // none reads as null; the record's reader gives it a meaning
  kOptional,            // the handler is told there were none
};

// A params record declares its rule as `static constexpr ParamsRule
// kParamsRule`; without one its params are required.
template <class T>
constexpr ParamsRule params_rule_of() {
  if constexpr (requires { T::kParamsRule; }) {
    return T::kParamsRule;
  } else {
    return ParamsRule::kRequired;
  }
}

// Reads a request's params as T by T's own rule (read_params and its
// variants above; a record whose params are optional has its own reader).
template <class T>
std::expected<T, JsonRpcErrorObject> read_params_by_rule(const std::optional<Value>& params) {
  static_assert(params_rule_of<T>() != ParamsRule::kOptional);
  if constexpr (params_rule_of<T>() == ParamsRule::kAbsentReadsAsEmpty) {
    return read_params_or_default<T>(params);
  } else if constexpr (params_rule_of<T>() == ParamsRule::kNullReadsAsEmpty) {
    return read_params_null_as_default<T>(params);
  } else if constexpr (params_rule_of<T>() == ParamsRule::kAbsentReadsAsNull) {
    return read_params_none_as_null<T>(params);
  } else {
    return read_params<T>(params);
  }
}

}  // namespace tavolen::jsonrpc
