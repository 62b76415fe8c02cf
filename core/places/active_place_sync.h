#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "core/projects/projects_manager.h"
#include "core/spaces/spaces_manager.h"
#include "core/ui_context/ui_context_store.h"
#include "core/workspace/workspace_registry.h"

namespace tavolen::core::places {

// The active space and project, and the global workspace scope that follows
// them. Each part may be absent; what needs an absent part is skipped.
struct ActivePlaceSync {
  std::shared_ptr<workspace::SharedWorkspace> workspace{};
  std::optional<std::filesystem::path> vault_root{};
  std::shared_ptr<spaces::SpacesManager> spaces{};
  std::shared_ptr<projects::ProjectsManager> projects{};
  std::shared_ptr<ui_context::UiContextStore> interface_context{};  // what the interface shows

  // The file the interface's active editor shows, as it reported it.
  std::optional<std::filesystem::path> active_editor_path() const;
  // Rebuilds the global workspace scope from the active place, when the
  // workspace, the vault root and the spaces manager are there.
  void resync_workspace() const;
  // Lets the active space and project follow the file the user's editor
  // shows, then rebuilds the workspace scope (after "ui_context/set").
  void follow_active_editor() const;
};

}  // namespace tavolen::core::places
