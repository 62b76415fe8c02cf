#pragma once

#include <filesystem>
#include <memory>

#include "core/projects/projects_manager.h"
#include "core/spaces/spaces_manager.h"
#include "core/workspace/workspace_registry.h"

namespace tavolen::core::active_place {

// The workspace state the active place calls for: the whole vault without an
// active space (or when its folder is gone); the space, or the active
// project of that space when its folder exists; guarded unless the space was
// imported in place. Never fails: every unreadable setting falls back to a
// wider state.
workspace::WorkspaceState workspace_for_active_place(const std::filesystem::path& vault_root,
                                                     const spaces::SpacesManager& spaces,
                                                     const projects::ProjectsManager* projects);

// Rebuilds the global state from the active place. All reading happens
// before the state's write lock is taken.
void recompute(workspace::SharedWorkspace& global, const std::filesystem::path& vault_root,
               const spaces::SpacesManager& spaces, const projects::ProjectsManager* projects);

// The boot's global state: the vault-wide state, recomputed once.
std::shared_ptr<workspace::SharedWorkspace> boot_global_workspace(
    const std::filesystem::path& vault_root, const spaces::SpacesManager& spaces,
    const projects::ProjectsManager* projects);

}  // namespace tavolen::core::active_place
