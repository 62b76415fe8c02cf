#pragma once

#include <filesystem>

#include "core/projects/projects_manager.h"
#include "core/spaces/spaces_manager.h"
#include "core/tools/tool_dispatcher.h"

namespace tavolen::core::mutators {

// Where the vault keeps its reusable definitions (".tavolen/skills",
// ".tavolen/flavors", ".tavolen/workflows").
struct DefinitionFolders {
  std::filesystem::path skills;
  std::filesystem::path flavors;
  std::filesystem::path workflows;
};

// Registers, in this order: mutate_space, create_project, archive_project,
// promote_artifact, mutate_skill, mutate_flavor, mutate_workflow. The
// managers share one database handle.
void register_mutator_tools(tools::ToolDispatcher& dispatcher, const DefinitionFolders& folders,
                            const spaces::SpacesManager& spaces,
                            const projects::ProjectsManager& projects);

}  // namespace tavolen::core::mutators
