/*
 * Reads a skill's frontmatter into a record and, as a separate step, checks the lengths of its
 * values. A successful from_yaml says nothing about length, so a caller that needs the bounds must
 * also call skill_frontmatter_bound_error.
 */
#include "core/skills/skill_frontmatter.h"

#include "base/try.h"
#include "base/utf8.h"
#include "core/yaml/definition_document.h"

namespace tavolen::core::skills {

std::expected<SkillFrontmatter, yaml::YamlError> SkillFrontmatter::from_yaml(
    std::string_view frontmatter) {
  SkillFrontmatter record;
  // The reader writes into the local record, which is returned only if the whole read succeeds.
  const yaml::YamlField more[] = {
      {"short_description",
       {"short_description"},
       yaml::read_into(record.short_description, yaml::read_yaml_optional_text)},
  };
  TRY(yaml::read_definition_frontmatter(frontmatter, record.name, record.description, more));
  return record;
}

std::optional<std::string> skill_frontmatter_bound_error(const SkillFrontmatter& frontmatter) {
  const auto exceeds = [](std::string_view field, std::size_t limit) {
    return std::string(field) + " exceeds " + std::to_string(limit) + " chars";
  };
  // Counts scalars, not bytes: 64 two-byte characters take 128 bytes and still fit.
  if (base::utf8_scalar_count(frontmatter.name) > kMaxSkillNameChars) {
    return exceeds("name", kMaxSkillNameChars);
  }
  if (base::utf8_scalar_count(frontmatter.description) > kMaxSkillDescriptionChars) {
    return exceeds("description", kMaxSkillDescriptionChars);
  }
  if (frontmatter.short_description &&
      base::utf8_scalar_count(*frontmatter.short_description) > kMaxSkillDescriptionChars) {
    return exceeds("short_description", kMaxSkillDescriptionChars);
  }
  return std::nullopt;
}

}  // namespace tavolen::core::skills
