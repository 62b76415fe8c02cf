#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "core/projects/projects_manager.h"

namespace tavolen::core::projects {

// The root folder of the space's live "ongoing" project, where stray task
// files are gathered: the first one listed that is not archived, else a new
// one named "Ongoing". None when the space has neither and none can be made.
std::optional<std::filesystem::path> ongoing_project_root(const ProjectsManager& projects,
                                                          std::string_view space);

}  // namespace tavolen::core::projects
