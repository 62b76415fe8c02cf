/*
 * Parses YAML text and reads checked values out of its nodes, reporting a wrong shape as a
 * YamlError placed at the offending node. load_single_document yields the root; read_yaml_record
 * walks that root as a mapping and hands each value to the read callback of the field that claims
 * its key. The read_yaml_text family checks one node's kind and copies its text out. They all
 * share one notion of null, is_yaml_null, which also names the node in the messages.
 */
#include "core/spaces/yaml_document.h"

#include <algorithm>

namespace tavolen::core::spaces {
namespace {

// The full form of `!!null`: a scalar tagged this way keeps its text, so IsNull() alone would not
// recognise it.
constexpr std::string_view kNullTag = "tag:yaml.org,2002:null";

std::unexpected<YamlError> type_error(const YAML::Node& node, std::string_view expected) {
  return std::unexpected(
      YamlError::at("invalid type: " + yaml_kind_name(node) + ", expected " + std::string(expected),
                    node.Mark()));
}

}  // namespace

std::expected<YAML::Node, YamlError> load_single_document(std::string_view text) {
  std::vector<YAML::Node> documents;
  try {
    documents = YAML::LoadAll(std::string(text));
  } catch (const YAML::Exception& error) {
    // YAML::Exception is itself a std::exception, so this handler has to come first or the
    // position would be lost.
    return std::unexpected(YamlError::at(error.msg, error.mark));
  } catch (const std::exception& error) {
    return std::unexpected(YamlError{error.what(), std::nullopt, std::nullopt});
  }
  if (documents.empty()) {
    return std::unexpected(
        YamlError{"end of stream: the text holds no YAML document", std::nullopt, std::nullopt});
  }
  if (documents.size() > 1) {
    return std::unexpected(
        YamlError::at("the text holds more than one YAML document", documents[1].Mark()));
  }
  // Exactly one document is left here.
  return documents.front();
}

bool is_yaml_null(const YAML::Node& node) {
  return node.IsNull() || (node.IsScalar() && node.Tag() == kNullTag);
}

std::string yaml_kind_name(const YAML::Node& node) {
  // Must precede the scalar test, or a scalar tagged `!!null` would be described as a string.
  if (is_yaml_null(node)) return "null";
  if (node.IsScalar()) return "string \"" + node.Scalar() + "\"";
  if (node.IsSequence()) return "sequence";
  if (node.IsMap()) return "map";
  return "nothing";
}

std::expected<std::string, YamlError> read_yaml_text(const YAML::Node& node) {
  // Quoted `""` passes as empty text while `~` is an error; a plain `42` comes back as the text
  // "42".
  if (!node.IsScalar() || is_yaml_null(node)) return type_error(node, "a string");
  return node.Scalar();
}

std::expected<std::optional<std::string>, YamlError> read_yaml_optional_text(
    const YAML::Node& node) {
  if (is_yaml_null(node)) return std::nullopt;
  if (!node.IsScalar()) return type_error(node, "a string");
  return node.Scalar();
}

std::expected<std::optional<std::vector<std::string>>, YamlError> read_yaml_optional_text_list(
    const YAML::Node& node) {
  if (is_yaml_null(node)) return std::nullopt;
  if (!node.IsSequence()) return type_error(node, "a sequence");
  std::vector<std::string> items;
  for (const YAML::Node& item : node) {
    if (!item.IsScalar()) return type_error(item, "a string");
    items.push_back(item.Scalar());
  }
  return items;
}

std::expected<void, YamlError> read_yaml_record(const YAML::Node& root,
                                                std::span<const YamlField> fields) {
  // A null root counts as an empty mapping: it goes straight to the check for missing fields.
  if (!is_yaml_null(root) && !root.IsMap()) return type_error(root, "a mapping");
  std::vector<bool> filled(fields.size(), false);
  if (root.IsMap()) {
    for (const auto& entry : root) {
      const YAML::Node& key = entry.first;
      if (!key.IsScalar()) return type_error(key, "a field name");
      const std::string& name = key.Scalar();
      const auto field = std::ranges::find_if(fields, [&](const YamlField& candidate) {
        return std::ranges::find(candidate.keys, name) != candidate.keys.end();
      });
      // Keys that no field claims are skipped, whatever their value.
      if (field == fields.end()) continue;
      const auto index = static_cast<std::size_t>(field - fields.begin());
      // Tracked per field, not per spelling: two different keys of the same field in one mapping
      // are a duplicate too.
      if (filled[index]) {
        return std::unexpected(
            YamlError::at("duplicate field `" + std::string(field->name) + "`", key.Mark()));
      }
      filled[index] = true;
      // Callbacks run in document order, so those of earlier entries have already run when a later
      // one fails.
      if (auto read = field->read(entry.second); !read) return std::unexpected(read.error());
    }
  }
  for (std::size_t i = 0; i < fields.size(); ++i) {
    // A key that is present with a null value counts as filled; whether null is acceptable is up
    // to the field's callback.
    if (fields[i].required && !filled[i]) {
      return std::unexpected(YamlError{"missing field `" + std::string(fields[i].name) + "`",
                                       std::nullopt, std::nullopt});
    }
  }
  return {};
}

}  // namespace tavolen::core::spaces
