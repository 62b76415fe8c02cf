/*
 * Derives the workspace state from the stored active place by narrowing: first the vault, then the
 * space's folder, then the project's folder. A step that cannot be read or has no folder ends the
 * narrowing, and the state reached so far is returned. recompute() puts the result into the shared
 * state; nothing here watches the settings, so it has to be called again after the active space or
 * project changes.
 */
#include "core/active_place/recompute.h"

#include <expected>
#include <optional>

#include "core/spaces/space_folder.h"
#include "core/vault/path_component.h"

namespace tavolen::core::active_place {

namespace fs = std::filesystem;
using workspace::WorkspaceState;

namespace {

// The value a read found: null when the read failed or found nothing.
template <class T, class E>
const T* found(const std::expected<std::optional<T>, E>& read) {
  // The pointer returned points into the argument, so callers keep the read in a named local for
  // as long as they use it; passing a temporary would leave it dangling.
  if (!read) return nullptr;
  const std::optional<T>& value = *read;
  return value ? &*value : nullptr;
}

}  // namespace

WorkspaceState workspace_for_active_place(const fs::path& vault_root,
                                          const spaces::SpacesManager& spaces,
                                          const projects::ProjectsManager* projects) {
  const auto active = spaces.store().select_active_space();
  const std::string* active_slug = found(active);
  if (!active_slug || active_slug->empty()) return WorkspaceState::global(vault_root);
  const std::string& slug = *active_slug;

  const auto stored = spaces.store().select_space_path(slug);
  const std::string* stored_path = found(stored);
  const bool has_stored = stored_path && !stored_path->empty();
  // A slug that is no plain name cannot be joined onto the spaces root.
  if (!has_stored && !vault::is_plain_component(slug)) return WorkspaceState::global(vault_root);
  // A stored path wins over the default folder under the spaces root, which is how a space can
  // live outside the vault.
  const fs::path space_dir = has_stored ? fs::path(*stored_path) : spaces.spaces_root() / slug;
  if (!spaces::is_existing_directory(space_dir)) return WorkspaceState::global(vault_root);

  const bool guarded = spaces.origin_of(slug) != spaces::SpaceOrigin::ImportedInPlace;
  if (projects) {
    const auto project = projects->active();
    const auto* place = found(project);  // the active project's space and slug
    // A project of another space, or one whose folder is gone, falls through to the space's own
    // state below.
    if (place && place->first == slug) {
      const auto project_dir = projects->root_of(place->first, place->second);
      if (project_dir && spaces::is_existing_directory(*project_dir)) {
        return guarded ? WorkspaceState::nested_guarded(vault_root, space_dir, *project_dir, slug)
                       : WorkspaceState::nested(vault_root, space_dir, *project_dir);
      }
    }
  }
  return guarded ? WorkspaceState::space_guarded(vault_root, space_dir, slug)
                 : WorkspaceState::project(vault_root, space_dir);
}

void recompute(workspace::SharedWorkspace& global, const fs::path& vault_root,
               const spaces::SpacesManager& spaces, const projects::ProjectsManager* projects) {
  global.replace(workspace_for_active_place(vault_root, spaces, projects));
}

std::shared_ptr<workspace::SharedWorkspace> boot_global_workspace(
    const fs::path& vault_root, const spaces::SpacesManager& spaces,
    const projects::ProjectsManager* projects) {
  // The state must exist before recompute() can replace its content; no caller sees the vault-wide
  // start value unless it is also the result.
  auto global = std::make_shared<workspace::SharedWorkspace>(WorkspaceState::global(vault_root));
  recompute(*global, vault_root, spaces, projects);
  return global;
}

}  // namespace tavolen::core::active_place
