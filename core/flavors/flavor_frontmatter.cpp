#include "core/flavors/flavor_frontmatter.h"

#include "base/try.h"
#include "base/utf8.h"
#include "core/spaces/yaml_document.h"

namespace tavolen::core::flavors {

std::expected<FlavorFrontmatter, spaces::YamlError> FlavorFrontmatter::from_yaml(
    std::string_view frontmatter) {
  const YAML::Node root = TRY(spaces::load_single_document(frontmatter));
  FlavorFrontmatter record;
  const auto text_into = [frontmatter](std::string& target) {
    return
        [&target, frontmatter](const YAML::Node& node) -> std::expected<void, spaces::YamlError> {
          target = TRY(spaces::read_yaml_text(node, frontmatter));
          return {};
        };
  };
  const spaces::YamlField fields[] = {
      {"name", {"name"}, text_into(record.name), true},
      {"description", {"description"}, text_into(record.description), true},
  };
  TRY(spaces::read_yaml_record(root, fields, frontmatter));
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
