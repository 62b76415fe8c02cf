#include "core/skills/skill_frontmatter.h"

#include "base/try.h"
#include "base/utf8.h"
#include "core/spaces/yaml_document.h"

namespace tavolen::core::skills {

std::expected<SkillFrontmatter, spaces::YamlError> SkillFrontmatter::from_yaml(
    std::string_view frontmatter) {
  const YAML::Node root = TRY(spaces::load_single_document(frontmatter));
  SkillFrontmatter record;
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
      {"short_description",
       {"short_description"},
       [&record](const YAML::Node& node) -> std::expected<void, spaces::YamlError> {
         record.short_description = TRY(spaces::read_yaml_optional_text(node));
         return {};
       }},
  };
  TRY(spaces::read_yaml_record(root, fields, frontmatter));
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
