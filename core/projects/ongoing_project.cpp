/*
 * Finds a space's gathering project by its slug, or creates it.
 */
#include "core/projects/ongoing_project.h"

namespace tavolen::core::projects {

std::optional<std::filesystem::path> ongoing_project_root(const ProjectsManager& projects,
                                                          std::string_view space) {
  // A failed listing is treated like one without a match and falls through to creation.
  if (const auto listed = projects.list(space)) {
    for (const auto& project : *listed) {
      if (project.slug == "ongoing" && !project.is_archived) return project.root;
    }
  }
  auto created = projects.create(space, "Ongoing", /*is_agent_created=*/false);
  if (!created) return std::nullopt;
  return created->root;
}

}  // namespace tavolen::core::projects
