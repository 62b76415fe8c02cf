#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/yaml/yaml_error.h"

namespace tavolen::core::skills {

// Who a skill is: the frontmatter of its "SKILL.md".
struct SkillFrontmatter {
  std::string name;                              // "name"; required
  std::string description;                       // "description"; required
  std::optional<std::string> short_description;  // "short_description"

  // Reads the frontmatter text (without its fences). Other keys are skipped;
  // any error rejects the whole record.
  static std::expected<SkillFrontmatter, yaml::YamlError> from_yaml(std::string_view frontmatter);

  friend bool operator==(const SkillFrontmatter&, const SkillFrontmatter&) = default;
};

// The longest values a skill may carry, in Unicode scalar values.
inline constexpr std::size_t kMaxSkillNameChars = 64;
inline constexpr std::size_t kMaxSkillDescriptionChars = 1024;

// The loader's refusal of a frontmatter whose values are too long ("name
// exceeds 64 chars", "description exceeds 1024 chars", "short_description
// exceeds 1024 chars"); none when every value fits.
std::optional<std::string> skill_frontmatter_bound_error(const SkillFrontmatter& frontmatter);

}  // namespace tavolen::core::skills
