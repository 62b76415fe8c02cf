/*
 * Turns frontmatter text into a two-string record and measures it in a separate step that
 * from_yaml does not call, so text that reads well may still be too long.
 */
#include "core/flavors/flavor_frontmatter.h"

#include "base/try.h"
#include "base/utf8.h"
#include "core/yaml/definition_document.h"

namespace tavolen::core::flavors {

std::expected<FlavorFrontmatter, yaml::YamlError> FlavorFrontmatter::from_yaml(
    std::string_view frontmatter) {
  FlavorFrontmatter record;
  TRY(yaml::read_definition_frontmatter(frontmatter, record.name, record.description));
  return record;
}

std::optional<std::string> flavor_frontmatter_bound_error(const FlavorFrontmatter& frontmatter) {
  // Scalar values, not bytes, are counted: 64 three-byte characters take 192 bytes and still fit.
  // An overlong name is reported before the description is measured.
  if (base::utf8_scalar_count(frontmatter.name) > kMaxFlavorNameChars) {
    return "name exceeds " + std::to_string(kMaxFlavorNameChars) + " chars";
  }
  if (base::utf8_scalar_count(frontmatter.description) > kMaxFlavorDescriptionChars) {
    return "description exceeds " + std::to_string(kMaxFlavorDescriptionChars) + " chars";
  }
  return std::nullopt;
}

}  // namespace tavolen::core::flavors
