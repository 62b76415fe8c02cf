// The path guard of the request server's file methods, and the workspace
// scope that follows the active place.

#include <vector>

#include "core/active_place/recompute.h"
#include "core/server/dispatcher.h"

namespace tavolen::core::server {

Component<std::filesystem::path> Dispatcher::fs_resolve(std::string_view path) const {
  using jsonrpc::JsonRpcErrorObject;
  if (!vault_root_) {
    return std::unexpected(JsonRpcErrorObject::invalid_params("no workspace configured"));
  }
  // The roots are read afresh for every request, so a space made, imported,
  // archived or restored is reachable by the next one. Archived spaces stay
  // reachable; an unreadable listing leaves the vault alone.
  std::vector<std::filesystem::path> roots{*vault_root_};
  if (spaces_) {
    if (auto listed = spaces_->list()) {
      for (const auto& space : *listed) roots.push_back(space.path);
    }
  }
  const auto state = workspace::WorkspaceState::with_roots(*vault_root_, roots);
  auto resolved = state.resolve(path);
  if (!resolved) {
    return std::unexpected(JsonRpcErrorObject::invalid_params(resolved.error().to_string()));
  }
  return std::move(*resolved);
}

void Dispatcher::resync_workspace() const {
  if (!workspace_ || !vault_root_ || !spaces_) return;
  active_place::recompute(*workspace_, *vault_root_, *spaces_, projects_.get());
}

void Dispatcher::sync_project_scope_from_ui_context() const {
  if (!spaces_) return;
  std::optional<std::filesystem::path> editor;
  if (ui_context_) {
    if (auto path = ui_context_->active_editor_path()) editor = std::filesystem::path(*path);
  }
  // Inferring is a convenience: a failure leaves the active place as it was.
  (void)spaces_->sync_inferred_active_from_path(editor);
  if (projects_) (void)projects_->sync_inferred_active_from_path(editor);
  if (workspace_ && vault_root_) {
    active_place::recompute(*workspace_, *vault_root_, *spaces_, projects_.get());
  }
}

}  // namespace tavolen::core::server
