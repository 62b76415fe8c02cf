#include "core/flavors/flavor_frontmatter.h"

#include "base/try.h"
#include "base/utf8.h"
#include "core/yaml/yaml_document.h"

namespace tavolen::core::flavors {

std::expected<FlavorFrontmatter, yaml::YamlError> FlavorFrontmatter::from_yaml(
    std::string_view frontmatter) {
  const YAML::Node root = TRY(yaml::load_single_document(frontmatter));
  FlavorFrontmatter record;
  const yaml::YamlField fields[] = {
      {"name", {"name"}, yaml::read_into(record.name, yaml::read_yaml_text, frontmatter), true},
      {"description",
       {"description"},
       yaml::read_into(record.description, yaml::read_yaml_text, frontmatter),
       true},
  };
  TRY(yaml::read_yaml_record(root, fields, frontmatter));
  return record;
}

std::optional<std::string> flavor_frontmatter_bound_error(const FlavorFrontmatter& frontmatter) {
  if (base::utf8_scalar_count(frontmatter.name) > kMaxFlavorNameChars) {
    return "name exceeds " + std::to_string(kMaxFlavorNameChars) + " chars";
  }
  if (base::utf8_scalar_count(frontmatter.description) > kMaxFlavorDescriptionChars) {
    return "description exceeds " + std::to_string(kMaxFlavorDescriptionChars) + " chars";
  }
  return std::nullopt;
}

}  // namespace tavolen::core::flavors
