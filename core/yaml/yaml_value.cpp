/*
 * Turns YAML text or loaded nodes into a typed value tree and writes such trees back as text.
 * Reading goes through Converter, which walks the nodes recursively, resolves scalars by tag or
 * spelling and stops at the first error. Writing goes through emit and emit_mapping, which call
 * each other for nested values, and then finish, which yields the text or the emitter's error. The
 * mapping methods search a plain list of entries, because document order must be kept.
 */
#include "core/yaml/yaml_value.h"

#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <regex>

#include "base/try.h"
#include "base/yaml_text.h"
#include "core/yaml/yaml_document.h"

namespace tavolen::core::yaml {
namespace {

constexpr std::string_view kCoreTagPrefix = "tag:yaml.org,2002:";

// Aliases let a small text name one node many times; converting it into a
// tree copies each use, so the number of values produced is bounded.
constexpr std::size_t kMaxValues = 100'000;

bool is_core_tag(std::string_view tag) { return tag.starts_with(kCoreTagPrefix); }
// yaml-cpp gives an untagged plain scalar the tag "?" and a quoted one "!", so neither counts as
// custom.
bool is_custom_tag(std::string_view tag) {
  return !tag.empty() && tag != "?" && tag != "!" && !is_core_tag(tag);
}

// Tries int64, then uint64, then double: 9223372036854775807 is an int64 and 9223372036854775808 a
// uint64. A sign before a prefix is accepted too; the pattern in resolve_plain keeps that from
// plain scalars, but !!int "-0x10" gets here and gives -16.
std::optional<YamlValue::Data> parse_integer(std::string_view text) {
  bool negative = false;
  std::string_view digits = text;
  if (digits.starts_with('-') || digits.starts_with('+')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  int base = 10;
  // from_chars doesn't know these prefixes, so they are cut off and choose the base instead.
  if (digits.starts_with("0x")) {
    base = 16, digits.remove_prefix(2);
  } else if (digits.starts_with("0o")) {
    base = 8, digits.remove_prefix(2);
  }
  std::uint64_t magnitude = 0;
  const auto [end, error] =
      std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, base);
  // A decimal too big for 64 bits becomes a double, so 18446744073709551616 reads as about 1.8e19.
  // A hexadecimal or octal one gives none, which leaves a plain scalar as text and makes a tagged
  // one an error.
  if (error == std::errc::result_out_of_range) {
    if (base != 10) return std::nullopt;
    double value = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return YamlValue::Data(negative ? -value : value);
  }
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  constexpr auto kMaxSigned = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (!negative) {
    if (magnitude <= kMaxSigned) return YamlValue::Data(static_cast<std::int64_t>(magnitude));
    return YamlValue::Data(magnitude);
  }
  // The magnitude may be one above the signed maximum: 2^63 negated in unsigned arithmetic stays
  // 2^63, and the cast makes it the lowest int64 without signed overflow. Anything lower becomes a
  // double.
  if (magnitude <= kMaxSigned + 1) {
    return YamlValue::Data(static_cast<std::int64_t>(0 - magnitude));
  }
  return YamlValue::Data(-static_cast<double>(magnitude));
}

std::optional<double> parse_float(std::string_view text) {
  // This pattern matches whole numbers too, which lets !!float 3 give 3.0 but means that integers
  // must be tried first.
  static const std::regex number(R"([-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?)");
  static const std::regex infinity(R"([-+]?\.(inf|Inf|INF))");
  static const std::regex not_a_number(R"(\.(nan|NaN|NAN))");
  const std::string owned(text);
  if (std::regex_match(owned, infinity)) {
    return text.starts_with('-') ? -std::numeric_limits<double>::infinity()
                                 : std::numeric_limits<double>::infinity();
  }
  if (std::regex_match(owned, not_a_number)) return std::numeric_limits<double>::quiet_NaN();
  if (!std::regex_match(owned, number)) return std::nullopt;
  std::string_view digits = text;
  // from_chars takes a leading minus but not a plus.
  if (digits.starts_with('+')) digits.remove_prefix(1);
  double value = 0;
  std::from_chars(digits.data(), digits.data() + digits.size(), value);
  return value;
}

std::optional<bool> parse_bool(std::string_view text) {
  if (text == "true" || text == "True" || text == "TRUE") return true;
  if (text == "false" || text == "False" || text == "FALSE") return false;
  return std::nullopt;
}

bool is_null_word(std::string_view text) {
  return text.empty() || text == "~" || text == "null" || text == "Null" || text == "NULL";
}

// A plain scalar by the YAML 1.2 core schema.
YamlValue::Data resolve_plain(const std::string& text) {
  if (is_null_word(text)) return YamlValue::Null{};
  if (auto flag = parse_bool(text)) return *flag;
  // The sign belongs to the decimal form alone, so a plain "+0x1F" stays text. A leading zero
  // doesn't mean octal: "017" is 17.
  static const std::regex integer(R"([-+]?[0-9]+|0o[0-7]+|0x[0-9a-fA-F]+)");
  if (std::regex_match(text, integer)) {
    if (auto value = parse_integer(text)) return *value;
  }
  if (auto value = parse_float(text)) return *value;
  return text;
}

// A scalar carrying one of the core schema's own tags ("!!int 3").
std::expected<YamlValue::Data, YamlError> resolve_core_tagged(const YAML::Node& node) {
  const std::string_view kind = std::string_view(node.Tag()).substr(kCoreTagPrefix.size());
  const std::string& text = node.Scalar();
  std::optional<YamlValue::Data> value;
  if (kind == "null") {
    value = YamlValue::Null{};
  } else if (kind == "bool") {
    if (auto flag = parse_bool(text)) value = *flag;
  } else if (kind == "int") {
    value = parse_integer(text);
  } else if (kind == "float") {
    if (auto number = parse_float(text)) value = *number;
  } else {
    // "!!str", and any core tag this schema does not resolve, keeps the text.
    value = text;
  }
  if (!value) {
    return std::unexpected(
        YamlError::at("invalid value for !!" + std::string(kind) + ": " + text, node.Mark()));
  }
  return *value;
}

// One instance serves one conversion: produced_ runs on across the whole recursion, so a reused
// instance would charge a second document for the values of the first.
class Converter {
 public:
  std::expected<YamlValue, YamlError> convert(const YAML::Node& node) {
    // Mapping keys and collections count as well as scalars, and an aliased node counts at each
    // use. The 100,000th value passes and the next is refused.
    if (produced_++ >= kMaxValues) {
      return std::unexpected(YamlError::at("the document expands to too many values", node.Mark()));
    }
    const std::string tag = is_custom_tag(node.Tag()) ? node.Tag() : std::string();
    switch (node.Type()) {
      case YAML::NodeType::Sequence: {
        YamlSequence items;
        for (const YAML::Node& item : node) items.push_back(TRY(convert(item)));
        return YamlValue(std::move(items), tag);
      }
      case YAML::NodeType::Map: {
        YamlMapping mapping;
        for (const auto& entry : node) {
          YamlValue key = TRY(convert(entry.first));
          // Keys are compared after resolving, so 1 and 0x1 collide while 1 and '1' don't. This
          // has to come before append, which moves the key away.
          if (std::ranges::any_of(mapping.entries(),
                                  [&](const YamlMapping::Entry& e) { return e.first == key; })) {
            return std::unexpected(YamlError::at(
                "duplicate entry with key " + describe_key(entry.first), entry.first.Mark()));
          }
          mapping.append(std::move(key), TRY(convert(entry.second)));
        }
        return YamlValue(std::move(mapping), tag);
      }
      case YAML::NodeType::Scalar: {
        // A custom tag or quotes keep the scalar as text, so "!shared 5" holds the string 5. The
        // plain case below would turn '42' into a number.
        if (!tag.empty() || node.Tag() == "!") return YamlValue(node.Scalar(), tag);
        if (is_core_tag(node.Tag())) return YamlValue(TRY(resolve_core_tagged(node)));
        return YamlValue(resolve_plain(node.Scalar()));
      }
      default:
        return YamlValue(YamlValue::Null{}, tag);
    }
  }

 private:
  static std::string describe_key(const YAML::Node& key) {
    if (key.IsScalar()) return "\"" + key.Scalar() + "\"";
    return yaml_kind_name(key);
  }

  std::size_t produced_ = 0;
};

std::string format_double(double value) {
  if (std::isnan(value)) return ".nan";
  if (std::isinf(value)) return value < 0 ? "-.inf" : ".inf";
  char buffer[64];
  // Without a precision, to_chars writes the shortest text that reads back to the same double: 2.5
  // gives "2.5", while 1.0 gives "1" and still needs the suffix added below.
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::string text(buffer, error == std::errc() ? end : buffer);
  // Keep it a float when read back: "1" would be an integer.
  if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
  return text;
}

void emit_tag(YAML::Emitter& out, const std::string& tag) {
  if (tag.empty()) return;
  // LocalTag writes the leading "!" itself, so it is cut off here. Other tags, such as full URIs,
  // go out in the verbatim !<...> form.
  if (tag.starts_with('!') && !tag.starts_with("!!")) {
    out << YAML::LocalTag(tag.substr(1));
  } else {
    out << YAML::VerbatimTag(tag);
  }
}

void emit(YAML::Emitter& out, const YamlValue& value);

void emit_mapping(YAML::Emitter& out, const YamlMapping& mapping) {
  out << YAML::BeginMap;
  for (const auto& [key, item] : mapping.entries()) {
    out << YAML::Key;
    emit(out, key);
    out << YAML::Value;
    emit(out, item);
  }
  out << YAML::EndMap;
}

void emit(YAML::Emitter& out, const YamlValue& value) {
  emit_tag(out, value.tag);
  std::visit(
      [&out](const auto& data) {
        using T = std::decay_t<decltype(data)>;
        if constexpr (std::is_same_v<T, YamlValue::Null>) {
          out << YAML::Null;
        } else if constexpr (std::is_same_v<T, bool>) {
          out << std::string(data ? "true" : "false");
        } else if constexpr (std::is_same_v<T, std::int64_t> || std::is_same_v<T, std::uint64_t>) {
          out << std::to_string(data);
        } else if constexpr (std::is_same_v<T, double>) {
          out << format_double(data);
        } else if constexpr (std::is_same_v<T, std::string>) {
          base::emit_text(out, data);
        } else if constexpr (std::is_same_v<T, YamlSequence>) {
          out << YAML::BeginSeq;
          for (const YamlValue& item : data) emit(out, item);
          out << YAML::EndSeq;
        } else {
          emit_mapping(out, data);
        }
      },
      value.data);
}

std::expected<std::string, YamlError> finish(const YAML::Emitter& out) {
  // The emitter records a failure in its state instead of throwing, so write errors surface here,
  // without a position in a text.
  if (!out.good())
    return std::unexpected(YamlError{out.GetLastError(), std::nullopt, std::nullopt});
  return std::string(out.c_str()) + "\n";
}

}  // namespace

const YamlValue* YamlMapping::find(std::string_view key) const {
  for (const auto& [entry_key, value] : entries_) {
    // Text keys alone can match: an entry whose key is the boolean true isn't found by "true".
    if (const std::string* text = entry_key.as_text(); text && *text == key) return &value;
  }
  return nullptr;
}

void YamlMapping::insert_or_assign(std::string key, YamlValue value) {
  for (auto& [entry_key, entry_value] : entries_) {
    if (const std::string* text = entry_key.as_text(); text && *text == key) {
      entry_value = std::move(value);
      return;
    }
  }
  entries_.emplace_back(YamlValue::text(std::move(key)), std::move(value));
}

bool YamlMapping::swap_remove(std::string_view key) {
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (const std::string* text = it->first.as_text(); text && *text == key) {
      // The last entry has nothing to take its place, and moving it onto itself could lose its
      // contents; pop_back alone removes it.
      if (std::next(it) != entries_.end()) *it = std::move(entries_.back());
      entries_.pop_back();
      return true;
    }
  }
  return false;
}

void YamlMapping::append(YamlValue key, YamlValue value) {
  entries_.emplace_back(std::move(key), std::move(value));
}

// Entries are compared in sequence, so the same pairs in another order make unequal mappings.
bool operator==(const YamlMapping& a, const YamlMapping& b) { return a.entries_ == b.entries_; }

std::expected<YamlValue, YamlError> yaml_value_from_str(std::string_view text) {
  const YAML::Node root = TRY(load_single_document(text));
  return Converter().convert(root);
}

std::expected<YamlValue, YamlError> yaml_value_from_node(const YAML::Node& node) {
  return Converter().convert(node);
}

std::expected<YamlMapping, YamlError> yaml_mapping_from_str(std::string_view text) {
  const YAML::Node root = TRY(load_single_document(text));
  // Tested before the root's type, because an empty document has a null root, not a map. A written
  // ~ isn't empty and gets the type error below.
  if (is_empty_plain_value(root, text)) return YamlMapping();
  if (!root.IsMap()) {
    return std::unexpected(YamlError::at(
        "invalid type: " + yaml_kind_name(root) + ", expected a mapping", root.Mark()));
  }
  YamlValue value = TRY(Converter().convert(root));
  // A map node converts to a YamlMapping, so this get can't fail. A custom tag on the root is
  // dropped here.
  return std::get<YamlMapping>(std::move(value.data));
}

std::expected<std::string, YamlError> yaml_to_string(const YamlValue& value) {
  YAML::Emitter out;
  emit(out, value);
  return finish(out);
}

std::expected<std::string, YamlError> yaml_to_string(const YamlMapping& mapping) {
  YAML::Emitter out;
  emit_mapping(out, mapping);
  return finish(out);
}

}  // namespace tavolen::core::yaml
