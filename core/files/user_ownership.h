#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "core/files/path_guard.h"
#include "core/resources/resource_registry.h"
#include "core/ui_context/ui_context_store.h"

namespace tavolen::core::files {

// The user's side of shared files: the file its active editor shows is the
// user's to write, and leaving it hands it back. Without a resource
// registry nothing is recorded; without the interface's context no file is
// active.
struct UserOwnership {
  PathGuard guard{};
  std::shared_ptr<ui_context::UiContextStore> interface_context{};  // what the interface shows
  std::shared_ptr<resources::SharedResourceRegistry> registry{};    // who owns which resource

  // The active editor's path as the guard resolves it; none when the
  // interface reported none or the guard refuses it.
  std::optional<std::filesystem::path> active_editor_file() const;
  // Whether `path` is the active editor's file (equal byte for byte, or
  // component by component).
  bool is_active_editor_file(const std::filesystem::path& path) const;
  // A shared file the agents keep: inside a ".tavolen" folder, with
  // frontmatter whose `agent_managed` is the boolean true.
  static bool is_shared_agent_managed(const std::filesystem::path& path, std::string_view content);
  // The user becomes the file's owner, over any agent that held it.
  void take_file(const std::filesystem::path& path) const;
  // After the interface reported what it shows: the user keeps at most the
  // active editor's file (unless it is a shared agent-managed one) and hands
  // back every other file it held; the active file is taken only when
  // nobody owns it.
  void sync_active_file() const;
};

}  // namespace tavolen::core::files
