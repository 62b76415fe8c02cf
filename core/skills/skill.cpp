#include "core/skills/skill.h"

#include "core/markdown.h"

namespace tavolen::core::skills {

std::expected<Skill, std::string> parse_skill(std::string_view slug, std::string_view skill_md,
                                              const std::optional<std::string>& sidecar) {
  auto split = markdown::split_frontmatter(skill_md);
  if (!split.frontmatter)
    return std::unexpected(std::string("SKILL.md is missing YAML frontmatter"));
  auto frontmatter = SkillFrontmatter::from_yaml(*split.frontmatter);
  if (!frontmatter) return std::unexpected("frontmatter: " + frontmatter.error().to_string());
  if (auto too_long = skill_frontmatter_bound_error(*frontmatter)) {
    return std::unexpected(std::move(*too_long));
  }
  TavolenYaml policy;
  if (sidecar) {
    auto read = TavolenYaml::from_yaml(*sidecar);
    if (!read) return std::unexpected("tavolen.yaml: " + read.error().to_string());
    policy = std::move(*read);
  }
  const SkillClass tier = classify_skill(policy);
  return Skill{std::string(slug), std::move(*frontmatter), std::move(split.body), std::move(policy),
               tier};
}

}  // namespace tavolen::core::skills
