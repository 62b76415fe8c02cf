#pragma once

#include <filesystem>
#include <memory>

#include "core/places/active_place_sync.h"
#include "core/server/component.h"
#include "core/server/method_table.h"

namespace tavolen::core::places {

// What the methods of spaces, projects and the export use: the active place
// (its managers, the workspace scope that follows it and the interface's
// active editor) and the data directory an export copies.
struct PlaceDeps {
  ActivePlaceSync place{};
  server::Needed<std::filesystem::path, "no data dir"> data_dir{};

  // The managers, or the -32603 error naming the one the core lacks.
  server::Component<std::shared_ptr<spaces::SpacesManager>> spaces() const;
  server::Component<std::shared_ptr<projects::ProjectsManager>> projects() const;
};

// Binds "spaces/*" (list, create, import, delete, rename, activate, archive,
// restore), "projects/*" (list, create, delete, rename, archive, restore,
// promote, candidates) and "export/create".
void bind_place_methods(server::MethodTable& methods, PlaceDeps deps);

}  // namespace tavolen::core::places
