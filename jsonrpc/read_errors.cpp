/*
 * Builds the messages for values that do not fit a record. describe_found names the JSON value
 * met, with its content for scalars but only its kind for containers, and invalid_type_error hands
 * that name to invalid_type_message. The other functions take ready-made text, names or counts.
 * Nothing here reports an error; each function just returns text.
 */
#include "jsonrpc/read_errors.h"

#include <cstdint>

#include "jsonrpc/json_writer.h"

namespace tavolen::jsonrpc {

std::string describe_found(const nlohmann::json& value) {
  using Type = nlohmann::json::value_t;
  switch (value.type()) {
    case Type::null:
    case Type::discarded:
      return "null";
    case Type::boolean:
      return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Type::number_integer:
      return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case Type::number_unsigned:
      return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case Type::number_float:
      // format_double keeps a whole number recognizable as floating point: 2.0 is shown as `2.0`,
      // where plain digits would look like the integer case.
      return "floating point `" + format_double(value.get<double>()) + "`";
    case Type::string: {
      // write_json_string appends to this prefix and adds the quotes itself; a quote inside the
      // text comes out escaped.
      std::string text = "string ";
      write_json_string(*value.get_ptr<const std::string*>(), text);
      return text;
    }
    case Type::array:
    case Type::binary:
      return "sequence";
    case Type::object:
      return "map";
  }
  return "null";
}

std::string missing_field_error(std::string_view name) {
  return "missing field `" + std::string(name) + "`";
}

std::string invalid_type_message(std::string_view found, std::string_view expected) {
  return "invalid type: " + std::string(found) + ", expected " + std::string(expected);
}

std::string invalid_type_error(const nlohmann::json& found, std::string_view expected) {
  return invalid_type_message(describe_found(found), expected);
}

std::string invalid_value_error(std::string_view found, std::string_view expected) {
  return "invalid value: " + std::string(found) + ", expected " + std::string(expected);
}

std::string invalid_length_error(std::size_t count, std::string_view expected) {
  return "invalid length " + std::to_string(count) + ", expected " + std::string(expected);
}

std::string unknown_variant_error(std::string_view found,
                                  std::span<const std::string_view> variants) {
  std::string text = "unknown variant `" + std::string(found) + "`, expected ";
  const auto quoted = [](std::string_view name) { return "`" + std::string(name) + "`"; };
  // Two names are joined by "or", three or more are listed: a and b give "expected `a` or `b`",
  // while a, b and c give "expected one of `a`, `b`, `c`". Names keep the caller's order.
  if (variants.empty()) {
    text += "no variants";
  } else if (variants.size() == 1) {
    text += quoted(variants[0]);
  } else if (variants.size() == 2) {
    text += quoted(variants[0]) + " or " + quoted(variants[1]);
  } else {
    text += "one of ";
    for (std::size_t i = 0; i < variants.size(); ++i) {
      if (i != 0) text += ", ";
      text += quoted(variants[i]);
    }
  }
  return text;
}

std::string struct_expectation(std::string_view record_name) {
  return "struct " + std::string(record_name);
}

std::string struct_length_expectation(std::string_view record_name, std::size_t member_count) {
  // A record Pair with 2 members gives "struct Pair with 2 elements"; a count of zero takes the
  // plural too.
  return struct_expectation(record_name) + " with " + std::to_string(member_count) +
         (member_count == 1 ? " element" : " elements");
}

}  // namespace tavolen::jsonrpc
