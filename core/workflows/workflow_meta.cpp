/*
 * Reads a workflow's frontmatter through a table of fields. Each entry pairs a key with a function
 * that stores its value in the local meta, and read_yaml_record applies the table to the parsed
 * document. The meta is returned only after that has succeeded.
 */
#include "core/workflows/workflow_meta.h"

#include "base/try.h"
#include "core/yaml/yaml_document.h"

namespace tavolen::core::workflows {

std::expected<WorkflowMeta, yaml::YamlError> WorkflowMeta::deserialize(
    std::string_view frontmatter) {
  const YAML::Node root = TRY(yaml::load_single_document_or_empty(frontmatter));
  WorkflowMeta meta;
  using Read = std::expected<void, yaml::YamlError>;
  const yaml::YamlField fields[] = {
      {"name",
       {"name"},
       [&](const YAML::Node& node) -> Read {
         meta.name = TRY(yaml::read_yaml_text(node, frontmatter));
         return {};
       }},
      {"description",
       {"description"},
       [&](const YAML::Node& node) -> Read {
         // Null and empty differ here: `description: ~` gives no description, `description: ""`
         // gives an empty one.
         meta.description = TRY(yaml::read_yaml_optional_text(node));
         return {};
       }},
  };
  TRY(yaml::read_yaml_record(root, fields, frontmatter));
  return meta;
}

}  // namespace tavolen::core::workflows
