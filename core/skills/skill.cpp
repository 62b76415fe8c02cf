/*
 * Parses a skill from its Markdown text and optional sidecar, then classifies it by the sidecar.
 */
#include "core/skills/skill.h"

#include "base/try.h"
#include "core/yaml/definition_document.h"

namespace tavolen::core::skills {

std::expected<Skill, base::Error> parse_skill(std::string_view slug, std::string_view skill_md,
                                              const std::optional<std::string>& sidecar) {
  // The inner parentheses keep the macro from splitting its argument at the template's comma.
  auto read = TRY((yaml::read_definition_document<SkillFrontmatter, TavolenYaml>(
      "SKILL.md", skill_md, sidecar, skill_frontmatter_bound_error)));
  // Classify before the return below moves the sidecar out of `read`.
  const SkillClass tier = classify_skill(read.sidecar);
  return Skill{std::string(slug), std::move(read.frontmatter), std::move(read.body),
               std::move(read.sidecar), tier};
}

}  // namespace tavolen::core::skills
