#include "core/skills/skill_frontmatter.h"

#include "base/try.h"
#include "base/utf8.h"
#include "core/yaml/yaml_document.h"

namespace tavolen::core::skills {

std::expected<SkillFrontmatter, yaml::YamlError> SkillFrontmatter::from_yaml(
    std::string_view frontmatter) {
  const YAML::Node root = TRY(yaml::load_single_document(frontmatter));
  SkillFrontmatter record;
  const yaml::YamlField fields[] = {
      {"name", {"name"}, yaml::read_into(record.name, yaml::read_yaml_text, frontmatter), true},
      {"description",
       {"description"},
       yaml::read_into(record.description, yaml::read_yaml_text, frontmatter),
       true},
      {"short_description",
       {"short_description"},
       yaml::read_into(record.short_description, yaml::read_yaml_optional_text)},
  };
  TRY(yaml::read_yaml_record(root, fields, frontmatter));
  return record;
}

std::optional<std::string> skill_frontmatter_bound_error(const SkillFrontmatter& frontmatter) {
  const auto exceeds = [](std::string_view field, std::size_t limit) {
    return std::string(field) + " exceeds " + std::to_string(limit) + " chars";
  };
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
