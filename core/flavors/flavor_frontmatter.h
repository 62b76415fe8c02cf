#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/yaml/yaml_error.h"

namespace tavolen::core::flavors {

// A sub-agent role's name and description: the frontmatter of "FLAVOR.md"
// (its body is the role's system prompt).
struct FlavorFrontmatter {
  std::string name;         // "name"; required
  std::string description;  // "description"; required

  // Reads the frontmatter text (without its fences). Other keys are skipped;
  // any error rejects the whole record.
  static std::expected<FlavorFrontmatter, yaml::YamlError> from_yaml(std::string_view frontmatter);

  friend bool operator==(const FlavorFrontmatter&, const FlavorFrontmatter&) = default;
};

// The longest values a flavor may carry, in Unicode scalar values.
inline constexpr std::size_t kMaxFlavorNameChars = 64;
inline constexpr std::size_t kMaxFlavorDescriptionChars = 1024;

// The loader's refusal of values that are too long ("name exceeds 64 chars",
// "description exceeds 1024 chars"); none when both fit.
std::optional<std::string> flavor_frontmatter_bound_error(const FlavorFrontmatter& frontmatter);

}  // namespace tavolen::core::flavors
