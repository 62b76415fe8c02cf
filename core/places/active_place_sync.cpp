/*
 * Moves the inferred active space and project after the editor's file and then recomputes the
 * workspace scope; the recompute comes last because it works from both managers.
 */
#include "core/places/active_place_sync.h"

#include "core/active_place/recompute.h"

namespace tavolen::core::places {

std::optional<std::filesystem::path> ActivePlaceSync::active_editor_path() const {
  if (!interface_context) return std::nullopt;
  auto path = interface_context->active_editor_path();
  if (!path) return std::nullopt;
  return std::filesystem::path(*path);
}

void ActivePlaceSync::resync_workspace() const {
  if (!workspace || !vault_root || !spaces) return;
  // The projects manager may be null here; unlike the other three parts it is not required.
  active_place::recompute(*workspace, *vault_root, *spaces, projects.get());
}

void ActivePlaceSync::follow_active_editor() const {
  if (!spaces) return;
  // An empty path is handed on as well, not skipped.
  const auto editor = active_editor_path();
  // Inferring is a convenience: a failure leaves the active place as it was.
  (void)spaces->sync_inferred_active_from_path(editor);
  if (projects) (void)projects->sync_inferred_active_from_path(editor);
  if (workspace && vault_root) {
    active_place::recompute(*workspace, *vault_root, *spaces, projects.get());
  }
}

}  // namespace tavolen::core::places
