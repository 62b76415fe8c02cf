#pragma once

#include <memory>
#include <nlohmann/json.hpp>

#include "core/skills/skills_manager.h"
#include "core/tools/tool_handler.h"

namespace tavolen::core::tools {

// "skill": a skill's full instructions by slug, disabled or not, as
// {"body", "description", "name", "slug", "tier"}. A slug that is not one
// plain path component is refused before any file is read.
class LoadSkill final : public ToolHandler {
 public:
  explicit LoadSkill(std::shared_ptr<const skills::SkillsManager> skills)
      : skills_(std::move(skills)) {}

  ToolEffect effect() const override { return ToolEffect::Read; }
  ToolResult call(const nlohmann::json& args) const override;

 private:
  std::shared_ptr<const skills::SkillsManager> skills_;
};

}  // namespace tavolen::core::tools
