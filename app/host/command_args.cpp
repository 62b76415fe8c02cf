/*
 * Turns members of a command's JSON arguments into C++ values, or into an error whose text names
 * the key, the command and the cause. The readers look their key up through find(), check the
 * stored JSON type without coercing strings, numbers or booleans into each other, and hand back a
 * copy. Refusals are built in layers: missing() and wrong_type() word a cause and pass it to
 * invalid(), which adds the common prefix. The record readers share string_members(), which knows
 * neither key nor command and so returns a bare cause for them to wrap. Nothing is changed by a
 * read, so keys may be read in any order and more than once.
 */
#include "app/host/command_args.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

namespace tavolen::app {

namespace {

// Words the stored type for the "found ..." part of an error. It goes by how the number is stored,
// not by its value, so 2.0 is reported as a number with a fraction.
std::string_view kind_of(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null:
      return "null";
    case nlohmann::json::value_t::boolean:
      return "a boolean";
    case nlohmann::json::value_t::string:
      return "a string";
    case nlohmann::json::value_t::array:
      return "an array";
    case nlohmann::json::value_t::object:
      return "an object";
    case nlohmann::json::value_t::number_unsigned:
      return "a non-negative integer";
    case nlohmann::json::value_t::number_integer:
      // The library's parser stores 5 as unsigned, but JSON built in C++ from a signed int holds 5
      // under this type, so the sign has to be looked at.
      return value.get<std::int64_t>() < 0 ? "a negative integer" : "a non-negative integer";
    case nlohmann::json::value_t::number_float:
      return "a number with a fraction";
    default:
      return "a value";
  }
}

// The integer value when the JSON number is a whole, non-negative one.
std::optional<std::uint64_t> non_negative_integer(const nlohmann::json& value) {
  // Unsigned is tested first because is_number_integer() is true for both integer types, and
  // reading a value above the signed maximum as int64 would turn it negative.
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer()) {
    const auto signed_value = value.get<std::int64_t>();
    if (signed_value >= 0) return static_cast<std::uint64_t>(signed_value);
  }
  // Reached by negative integers, by floating-point numbers (2.0 too) and by values that are not
  // numbers.
  return std::nullopt;
}

}  // namespace

// The pointer leads into the JSON that args_ refers to, so it holds only while that JSON lives
// unchanged. Arguments that are not an object behave as if the key were absent. A key present with
// null gives a pointer to that null, not nullptr.
const nlohmann::json* CommandArgs::find(std::string_view key) const {
  if (!args_.is_object()) return nullptr;
  const auto found = args_.find(std::string(key));
  return found == args_.end() ? nullptr : &*found;
}

base::Error CommandArgs::invalid(std::string_view key, std::string_view cause) const {
  return base::Error::with_text(
      base::Error::Kind::Serde,
      fmt::format("invalid args `{}` for command `{}`: {}", key, command_, cause));
}

// The finished text names key and command twice, as in "invalid args `id` for command `x`: command
// x missing required key id".
base::Error CommandArgs::missing(std::string_view key) const {
  return invalid(key, fmt::format("command {} missing required key {}", command_, key));
}

base::Error CommandArgs::wrong_type(std::string_view key, std::string_view expected,
                                    const nlohmann::json& found) const {
  return invalid(key, fmt::format("expected {}, found {}", expected, kind_of(found)));
}

CommandArgs::Text CommandArgs::text(std::string_view key) const {
  const auto* value = find(key);
  if (!value) return std::unexpected(missing(key));
  if (!value->is_string()) return std::unexpected(wrong_type(key, "a string", *value));
  return value->get<std::string>();
}

std::expected<std::optional<std::string>, base::Error> CommandArgs::optional_text(
    std::string_view key) const {
  const auto* value = find(key);
  // This is a success holding an empty optional; only a present value of another type is an error.
  if (!value || value->is_null()) return std::optional<std::string>();
  if (!value->is_string()) return std::unexpected(wrong_type(key, "a string or null", *value));
  return value->get<std::string>();
}

std::expected<std::uint64_t, base::Error> CommandArgs::u64(std::string_view key) const {
  const auto* value = find(key);
  if (!value) return std::unexpected(missing(key));
  const auto number = non_negative_integer(*value);
  if (!number) return std::unexpected(wrong_type(key, "an unsigned 64-bit integer", *value));
  return *number;
}

std::expected<std::uint16_t, base::Error> CommandArgs::u16(std::string_view key) const {
  const auto* value = find(key);
  if (!value) return std::unexpected(missing(key));
  const auto number = non_negative_integer(*value);
  // The range is checked before the cast, which would wrap silently: 65535 passes, while 65536
  // would become 0.
  if (!number || *number > std::numeric_limits<std::uint16_t>::max()) {
    return std::unexpected(wrong_type(key, "an unsigned 16-bit integer", *value));
  }
  return static_cast<std::uint16_t>(*number);
}

std::expected<double, base::Error> CommandArgs::number(std::string_view key) const {
  const auto* value = find(key);
  if (!value) return std::unexpected(missing(key));
  // Integers pass as well and are converted; beyond 2^53 a double may not hold them exactly.
  if (!value->is_number()) return std::unexpected(wrong_type(key, "a number", *value));
  return value->get<double>();
}

std::expected<bool, base::Error> CommandArgs::boolean(std::string_view key) const {
  const auto* value = find(key);
  if (!value) return std::unexpected(missing(key));
  if (!value->is_boolean()) return std::unexpected(wrong_type(key, "a boolean", *value));
  return value->get<bool>();
}

std::expected<std::vector<std::string>, base::Error> CommandArgs::texts(
    std::string_view key) const {
  const auto* value = find(key);
  if (!value) return std::unexpected(missing(key));
  std::vector<std::string> texts;
  if (!value->is_array()) return std::unexpected(wrong_type(key, "an array of strings", *value));
  for (const auto& entry : *value) {
    // One element of another type refuses the whole list. The error describes the array, not the
    // element: ["a", 1] gives "expected an array of strings, found an array".
    if (!entry.is_string()) return std::unexpected(wrong_type(key, "an array of strings", *value));
    texts.push_back(entry.get<std::string>());
  }
  return texts;
}

CommandArgs::Text CommandArgs::variant(std::string_view key,
                                       std::initializer_list<std::string_view> variants) const {
  auto value = text(key);
  if (!value) return value;
  // The comparison is exact, including case.
  if (std::ranges::find(variants, *value) != variants.end()) return value;
  std::string expected;
  for (const std::string_view variant : variants) {
    // The separator goes before all but the first name, giving "`a` or `b` or `c`".
    expected += expected.empty() ? "" : " or ";
    expected += fmt::format("`{}`", variant);
  }
  return std::unexpected(
      invalid(key, fmt::format("unknown variant `{}`, expected {}", *value, expected)));
}

// A caller cannot tell an absent key from an explicit null here; required() keeps the two apart.
nlohmann::json CommandArgs::any(std::string_view key) const {
  const auto* value = find(key);
  return value ? *value : nlohmann::json();
}

namespace {

// One string member of a record, or the cause of the refusal.
std::expected<std::string, std::string> string_member(const nlohmann::json& value,
                                                      std::string_view field) {
  if (!value.is_string()) {
    return std::unexpected(
        fmt::format("invalid type: {}, expected a string for `{}`", kind_of(value), field));
  }
  return value.get<std::string>();
}

// The string members of one record, or the cause of the refusal. An object
// names its members (others are ignored); an array gives them in the
// record's declaration order and must have exactly as many elements.
std::expected<std::vector<std::string>, std::string> string_members(const nlohmann::json& value,
                                                                    const RecordShape& record) {
  std::vector<std::string> members;
  members.reserve(record.fields.size());
  if (value.is_array()) {
    // Both length checks must come before the loop, since indexing a const JSON array past its end
    // is undefined. For a record of two fields, one element gives "invalid length 1, expected
    // struct ... with 2 elements", and three give "invalid length 3, expected fewer elements in
    // array".
    if (value.size() < record.fields.size()) {
      return std::unexpected(fmt::format("invalid length {}, expected struct {} with {} element{}",
                                         value.size(), record.name, record.fields.size(),
                                         record.fields.size() == 1 ? "" : "s"));
    }
    if (value.size() > record.fields.size()) {
      return std::unexpected(
          fmt::format("invalid length {}, expected fewer elements in array", value.size()));
    }
    std::size_t index = 0;
    for (const std::string_view field : record.fields) {
      auto member = string_member(value[index++], field);
      if (!member) return std::unexpected(std::move(member).error());
      members.push_back(std::move(*member));
    }
    return members;
  }
  if (!value.is_object())
    return std::unexpected(fmt::format("expected a record, found {}", kind_of(value)));
  // Walking the declared fields rather than the object's members puts the result in declaration
  // order, so callers can index it the same way for both forms. A member that is null counts as
  // present and fails as a wrong type.
  for (const std::string_view field : record.fields) {
    const auto found = value.find(std::string(field));
    if (found == value.end()) return std::unexpected(fmt::format("missing field `{}`", field));
    auto member = string_member(*found, field);
    if (!member) return std::unexpected(std::move(member).error());
    members.push_back(std::move(*member));
  }
  return members;
}

}  // namespace

std::expected<std::vector<std::string>, base::Error> CommandArgs::string_record(
    std::string_view key, const RecordShape& record) const {
  const auto* value = find(key);
  if (!value) return std::unexpected(missing(key));
  auto members = string_members(*value, record);
  if (!members) return std::unexpected(invalid(key, members.error()));
  return std::move(*members);
}

std::expected<std::vector<std::vector<std::string>>, base::Error> CommandArgs::string_records(
    std::string_view key, const RecordShape& record) const {
  const auto* value = find(key);
  if (!value) return std::unexpected(missing(key));
  if (!value->is_array()) return std::unexpected(wrong_type(key, "a sequence", *value));
  std::vector<std::vector<std::string>> records;
  // The first bad record ends the read and the records gathered so far are dropped. An empty array
  // yields an empty list.
  for (const auto& entry : *value) {
    auto members = string_members(entry, record);
    if (!members) return std::unexpected(invalid(key, members.error()));
    records.push_back(std::move(*members));
  }
  return records;
}

std::expected<nlohmann::json, base::Error> CommandArgs::required(std::string_view key) const {
  const auto* value = find(key);
  if (!value) return std::unexpected(missing(key));
  return *value;
}

}  // namespace tavolen::app
