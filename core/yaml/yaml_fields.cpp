/*
 * Reads single YAML values as unsigned integers, booleans, text lists or strings, and words the
 * errors for values of another type. The numeric and boolean readers look at a scalar's tag first
 * and then parse its text themselves. Error texts go through describe_yaml_value, which resolves
 * the scalar to name its actual type and value.
 */
#include "core/yaml/yaml_fields.h"

#include <charconv>

#include "base/try.h"
#include "core/yaml/yaml_document.h"
#include "core/yaml/yaml_value.h"
#include "jsonrpc/json_writer.h"

namespace tavolen::core::yaml {
namespace {

// The YAML library puts this tag on an untagged plain scalar and "!" on a quoted one, so a quoted
// "5" or "true" is refused as a number or boolean.
constexpr std::string_view kPlainTag = "?";
constexpr std::string_view kIntTag = "tag:yaml.org,2002:int";
constexpr std::string_view kBoolTag = "tag:yaml.org,2002:bool";

std::unexpected<YamlError> field_type_error(const YAML::Node& node, std::string_view expected) {
  return std::unexpected(YamlError::at(
      "invalid type: " + describe_yaml_value(node) + ", expected " + std::string(expected),
      node.Mark()));
}

// "+"? then "0x", "0o" or "0b" and digits of that base, or decimal digits.
std::optional<std::uint64_t> parse_unsigned(std::string_view text) {
  // "+0x1F" loses its sign here and its prefix below, and "1F" in base 16 gives 31.
  if (text.starts_with('+')) text.remove_prefix(1);
  int base = 10;
  if (text.starts_with("0x")) {
    base = 16;
  } else if (text.starts_with("0o")) {
    base = 8;
  } else if (text.starts_with("0b")) {
    base = 2;
  }
  if (base != 10) text.remove_prefix(2);
  // Refuses a bare prefix such as "0x", which leaves no digits, and a second sign, as in "++5" or
  // "0x-1".
  if (text.empty() || text.starts_with('+') || text.starts_with('-')) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  // The digits must reach the end of the text, so "12a" is refused, as is 18446744073709551616,
  // one above the largest 64-bit value.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::string describe_yaml_value(const YAML::Node& node) {
  if (node.IsSequence()) return "sequence";
  if (node.IsMap()) return "map";
  if (!node.IsScalar()) return "null";
  const auto value = yaml_value_from_node(node);
  // A scalar that cannot be resolved is still described by its raw text, so building an error
  // message does not itself fail.
  if (!value) return "string \"" + node.Scalar() + "\"";
  return std::visit(
      [&node](const auto& data) -> std::string {
        using T = std::decay_t<decltype(data)>;
        if constexpr (std::is_same_v<T, YamlValue::Null>) {
          return "null";
        } else if constexpr (std::is_same_v<T, bool>) {
          return data ? "boolean `true`" : "boolean `false`";
        } else if constexpr (std::is_same_v<T, std::int64_t> || std::is_same_v<T, std::uint64_t>) {
          return "integer `" + std::to_string(data) + "`";
        } else if constexpr (std::is_same_v<T, double>) {
          return "floating point `" + jsonrpc::format_double(data) + "`";
        } else {
          return "string \"" + node.Scalar() + "\"";
        }
      },
      value->data);
}

std::expected<std::optional<std::uint64_t>, YamlError> read_yaml_optional_u64(
    const YAML::Node& node) {
  if (is_yaml_null(node)) return std::nullopt;
  if (node.IsScalar() && (node.Tag() == kPlainTag || node.Tag() == kIntTag)) {
    if (auto value = parse_unsigned(node.Scalar())) return *value;
    const auto resolved = yaml_value_from_node(node);
    // A value such as -5 fails parse_unsigned; if it resolves to a signed integer, the error says
    // "invalid value" because the type fits and only the range is wrong. Other text falls through
    // to "invalid type".
    if (resolved && std::holds_alternative<std::int64_t>(resolved->data)) {
      return std::unexpected(YamlError::at(
          "invalid value: " + describe_yaml_value(node) + ", expected u64", node.Mark()));
    }
  }
  return field_type_error(node, "u64");
}

std::expected<bool, YamlError> read_yaml_bool(const YAML::Node& node) {
  if (node.IsScalar() && (node.Tag() == kPlainTag || node.Tag() == kBoolTag)) {
    const std::string& word = node.Scalar();
    // Only these spellings count; "yes" or "tRUE" is a type error.
    if (word == "true" || word == "True" || word == "TRUE") return true;
    if (word == "false" || word == "False" || word == "FALSE") return false;
  }
  return field_type_error(node, "a boolean");
}

std::expected<std::vector<std::string>, YamlError> read_yaml_text_list(const YAML::Node& node,
                                                                       std::string_view source) {
  // Only an empty value gives an empty list. A written "~" falls through to the type error, unlike
  // in read_yaml_optional_text_list, where each null means absent.
  if (is_empty_plain_value(node, source)) return std::vector<std::string>{};
  if (!node.IsSequence()) return field_type_error(node, "a sequence");
  std::vector<std::string> items;
  for (const YAML::Node& item : node) items.push_back(TRY(read_yaml_text(item, source)));
  return items;
}

std::optional<std::string> yaml_string_scalar(const YAML::Node& node) {
  if (!node.IsScalar()) return std::nullopt;
  const auto value = yaml_value_from_node(node);
  // A value that keeps a tag after resolving is not taken as a string, even if it holds text.
  if (!value || !value->tag.empty()) return std::nullopt;
  if (const std::string* text = value->as_text()) return *text;
  return std::nullopt;
}

}  // namespace tavolen::core::yaml
