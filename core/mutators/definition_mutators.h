#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>

#include "core/tools/tool_handler.h"

namespace tavolen::core::mutators {

// Writers of the vault's reusable definitions, each in <folder>/<slug> where
// the slug is the given one slugified (so always one plain name). A
// definition of the same slug is overwritten. Frontmatter is written by the
// YAML library, and checked as the loader will read it before anything is
// written; each file is replaced whole, never left half written.
class DefinitionMutator : public tools::ToolHandler {
 public:
  explicit DefinitionMutator(std::filesystem::path folder) : folder_(std::move(folder)) {}
  tools::ToolEffect effect() const override { return tools::ToolEffect::Write; }
  // <folder>/<slug slugified>, or the folder without a string "slug".
  std::vector<std::filesystem::path> places_written(const nlohmann::json& args) const override;

 protected:
  const std::filesystem::path& folder() const { return folder_; }

 private:
  std::filesystem::path folder_;
};

// mutate_skill: "SKILL.md" and an optional "tavolen.yaml" {"slug", "tier"}.
class MutateSkill final : public DefinitionMutator {
 public:
  using DefinitionMutator::DefinitionMutator;
  tools::ToolResult call(const nlohmann::json& args) const override;
};

// mutate_flavor: "FLAVOR.md" and an optional "tavolen.yaml" {"slug"}.
class MutateFlavor final : public DefinitionMutator {
 public:
  using DefinitionMutator::DefinitionMutator;
  tools::ToolResult call(const nlohmann::json& args) const override;
};

// mutate_workflow: "workflow.md" and "config.json" (a manual trigger unless
// a configuration is given) {"slug"}.
class MutateWorkflow final : public DefinitionMutator {
 public:
  using DefinitionMutator::DefinitionMutator;
  tools::ToolResult call(const nlohmann::json& args) const override;
};

}  // namespace tavolen::core::mutators
