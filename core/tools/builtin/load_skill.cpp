/*
 * Turns a skill lookup into a chain of checks: the argument's shape, then the slug as a path
 * component, and only then the manager's lookup. Each refusal leaves as error text, and a found
 * skill becomes one JSON object.
 */
#include "core/tools/builtin/load_skill.h"

#include <fmt/format.h>

#include "core/vault/path_component.h"

namespace tavolen::core::tools {

ToolResult LoadSkill::call(const nlohmann::json& args) const {
  if (!args.is_object() || !args.contains("slug") || !args["slug"].is_string()) {
    return std::unexpected("missing `slug`");
  }
  const auto slug = args["slug"].get<std::string>();
  // The model's slug becomes a path: it may only name an entry of the folder.
  if (auto plain = vault::check_plain_component("skill", slug); !plain) {
    return std::unexpected(plain.error().to_string());
  }
  auto skill = skills_->get(slug);
  // The answer has two layers: an error when the lookup itself fails, and an empty value when
  // there is no such skill.
  if (!skill) return std::unexpected(skill.error().to_string());
  const auto& stored = *skill;
  if (!stored) return std::unexpected(fmt::format("no skill `{}`", slug));
  const auto& found = *stored;
  return nlohmann::json{{"body", found.body},
                        {"description", found.frontmatter.description},
                        {"name", found.frontmatter.name},
                        {"slug", found.slug},
                        {"tier", std::string(skills::to_string(found.tier))}};
}

}  // namespace tavolen::core::tools
