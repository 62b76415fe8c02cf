#include "core/projects/overview_meta.h"

#include "base/try.h"
#include "core/spaces/yaml_document.h"

namespace tavolen::core::projects {

std::expected<OverviewMeta, spaces::YamlError> OverviewMeta::from_yaml(
    std::string_view frontmatter) {
  const YAML::Node root = TRY(spaces::load_single_document(frontmatter));
  OverviewMeta meta;
  const spaces::YamlField fields[] = {
      {"goal",
       {"goal", "description"},
       [&meta](const YAML::Node& node) -> std::expected<void, spaces::YamlError> {
         meta.goal = TRY(spaces::read_yaml_optional_text(node));
         return {};
       }},
  };
  TRY(spaces::read_yaml_record(root, fields, frontmatter));
  return meta;
}

}  // namespace tavolen::core::projects
