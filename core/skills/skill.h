#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/skills/skill_frontmatter.h"
#include "core/skills/tavolen_yaml.h"

namespace tavolen::core::skills {

// One loaded skill: its folder's name, its "SKILL.md" cut into frontmatter
// and instructions, and its policy sidecar (or the sidecar's defaults).
struct Skill {
  std::string slug;
  SkillFrontmatter frontmatter;
  std::string body;
  TavolenYaml sidecar;
  SkillClass tier = SkillClass::ReadOnly;  // derived from the sidecar's tools

  friend bool operator==(const Skill&, const Skill&) = default;
};

// Reads a skill from the text of its "SKILL.md" and, when the skill has one,
// of its "tavolen.yaml". Touches no file. The error (internal, shown by its
// text alone) is the first fault found:
// "SKILL.md is missing YAML frontmatter", "frontmatter: <reader's text>",
// a value over its length bound, or "tavolen.yaml: <reader's text>".
std::expected<Skill, base::Error> parse_skill(std::string_view slug, std::string_view skill_md,
                                              const std::optional<std::string>& sidecar);

}  // namespace tavolen::core::skills
