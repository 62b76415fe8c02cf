/*
 * Builds the handlers and gives each to the dispatcher under its tool name, which passes ownership
 * with the unique_ptr. The space and project handlers take their managers by value, so each keeps
 * copies of its own and none refers back to the caller's objects.
 */
#include "core/mutators/register_mutator_tools.h"

#include "core/mutators/definition_mutators.h"
#include "core/mutators/place_mutators.h"

namespace tavolen::core::mutators {

void register_mutator_tools(tools::ToolDispatcher& dispatcher, const DefinitionFolders& folders,
                            const spaces::SpacesManager& spaces,
                            const projects::ProjectsManager& projects) {
  dispatcher.register_handler("mutate_space", std::make_unique<MutateSpace>(spaces));
  dispatcher.register_handler("create_project", std::make_unique<CreateProject>(spaces, projects));
  dispatcher.register_handler("archive_project",
                              std::make_unique<ArchiveProject>(spaces, projects));
  // This constructor takes the projects manager alone, unlike the two project handlers above.
  dispatcher.register_handler("promote_artifact", std::make_unique<PromoteArtifact>(projects));
  dispatcher.register_handler("mutate_skill", std::make_unique<MutateSkill>(folders.skills));
  dispatcher.register_handler("mutate_flavor", std::make_unique<MutateFlavor>(folders.flavors));
  dispatcher.register_handler("mutate_workflow",
                              std::make_unique<MutateWorkflow>(folders.workflows));
}

}  // namespace tavolen::core::mutators
