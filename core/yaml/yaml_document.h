#pragma once

#include <yaml-cpp/yaml.h>

#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/yaml/yaml_error.h"

namespace tavolen::core::yaml {

// Parses text that must hold exactly one YAML document. A text without any
// document (empty, or only blank lines and comments) is an end-of-stream
// error; a second document is an error; parse errors carry their position.
std::expected<YAML::Node, YamlError> load_single_document(std::string_view text);

// As load_single_document, but a text without any document reads as an empty
// document (a null root, which read_yaml_record takes as an empty mapping):
// for the records whose empty file means "all defaults".
std::expected<YAML::Node, YamlError> load_single_document_or_empty(std::string_view text);

// True for a YAML null: a plain "~", "null", "Null", "NULL" or empty value,
// or a value tagged as null.
bool is_yaml_null(const YAML::Node& node);

// The text a null node was written as in `source`, the text it was read
// from: "~", "null", "Null", "NULL", or "" for an empty value.
std::string_view null_written_form(const YAML::Node& node, std::string_view source);

// True for a document root that is an empty plain value (e.g. "---" alone),
// as opposed to a null written as "~" or "null", which is a non-empty scalar.
bool is_empty_plain_value(const YAML::Node& node, std::string_view source);

// The name of a node's kind in error texts: "null", "string", "sequence", "map".
std::string yaml_kind_name(const YAML::Node& node);

// Readers of one field value for typed records; `source` is the text the
// node was read from.
// Any scalar as its written text ("2024", "true", "~", "" for an empty
// value); collections are type errors.
std::expected<std::string, YamlError> read_yaml_text(const YAML::Node& node,
                                                     std::string_view source);
// Null gives absent; a quoted empty text is present and empty.
std::expected<std::optional<std::string>, YamlError> read_yaml_optional_text(
    const YAML::Node& node);
// Null gives absent; otherwise a sequence of scalars, each as its written text.
std::expected<std::optional<std::vector<std::string>>, YamlError> read_yaml_optional_text_list(
    const YAML::Node& node, std::string_view source);

// One field of a typed record: its own name (used in error texts), the keys
// that fill it (aliases included), and how to read its value.
struct YamlField {
  std::string_view name;
  std::vector<std::string_view> keys;
  std::function<std::expected<void, YamlError>(const YAML::Node& value)> read;
  bool required = false;
};

// A field reader that stores what `reader` reads from the value into
// `target`; with `source`, for the readers that also take the source text.
template <typename T, typename Reader>
auto read_into(T& target, Reader reader) {
  return [&target, reader](const YAML::Node& node) -> std::expected<void, YamlError> {
    auto value = reader(node);
    if (!value) return std::unexpected(std::move(value).error());
    target = std::move(*value);
    return {};
  };
}
template <typename T, typename Reader>
auto read_into(T& target, Reader reader, std::string_view source) {
  return read_into(target,
                   [reader, source](const YAML::Node& node) { return reader(node, source); });
}

// Reads a mapping (or an empty document) into the fields: keys match exactly,
// unknown keys (a null key included) are skipped with their values, a field
// filled twice is a "duplicate field" error, a required field left empty a
// "missing field" error. Any other root, a null written as a word included,
// is a type error. `source` is the text the root was read from.
std::expected<void, YamlError> read_yaml_record(const YAML::Node& root,
                                                std::span<const YamlField> fields,
                                                std::string_view source);

}  // namespace tavolen::core::yaml
