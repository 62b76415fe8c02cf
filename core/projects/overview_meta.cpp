/*
 * Reads YAML frontmatter into a small record through a table of fields, handing parse errors to
 * the caller.
 */
#include "core/projects/overview_meta.h"

#include "base/try.h"
#include "core/yaml/yaml_document.h"

namespace tavolen::core::projects {

std::expected<OverviewMeta, yaml::YamlError> OverviewMeta::from_yaml(std::string_view frontmatter) {
  const YAML::Node root = TRY(yaml::load_single_document(frontmatter));
  OverviewMeta meta;
  // The reader fills meta by reference, so meta is complete only after read_yaml_record has
  // succeeded.
  const yaml::YamlField fields[] = {
      {"goal",
       {"goal", "description"},
       [&meta](const YAML::Node& node) -> std::expected<void, yaml::YamlError> {
         meta.goal = TRY(yaml::read_yaml_optional_text(node));
         return {};
       }},
  };
  TRY(yaml::read_yaml_record(root, fields, frontmatter));
  return meta;
}

}  // namespace tavolen::core::projects
