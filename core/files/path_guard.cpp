#include "core/files/path_guard.h"

#include <utility>
#include <vector>

#include "core/workspace/workspace_state.h"

namespace tavolen::core::files {

server::Component<std::filesystem::path> PathGuard::resolve(std::string_view path) const {
  using jsonrpc::JsonRpcErrorObject;
  if (!vault_root) {
    return std::unexpected(JsonRpcErrorObject::invalid_params("no workspace configured"));
  }
  // The roots are read afresh for every request, so a space made, imported,
  // archived or restored is reachable by the next one. Archived spaces stay
  // reachable; an unreadable listing leaves the vault alone.
  std::vector<std::filesystem::path> roots{*vault_root};
  if (spaces) {
    if (auto listed = spaces->list()) {
      for (const auto& space : *listed) roots.push_back(space.path);
    }
  }
  const auto state = workspace::WorkspaceState::with_roots(*vault_root, roots);
  auto resolved = state.resolve(path);
  if (!resolved) {
    return std::unexpected(JsonRpcErrorObject::invalid_params(resolved.error().to_string()));
  }
  return std::move(*resolved);
}

}  // namespace tavolen::core::files
