#pragma once

#include <memory>

#include "core/files/user_ownership.h"
#include "core/places/active_place_sync.h"
#include "core/server/method_table.h"

namespace tavolen::core::places {

// What follows the interface's report of what it shows: the context store
// it is merged into, the active place that follows the active editor, and
// the user's ownership of the editor's file.
struct UiContextDeps {
  std::shared_ptr<ui_context::UiContextStore> interface_context{};
  ActivePlaceSync place{};
  files::UserOwnership ownership{};
};

// Binds "ui_context/set": without params nothing happens; otherwise the
// report is merged, the active place follows the active editor and the user
// keeps at most the editor's file. Answers null.
void bind_ui_context_methods(server::MethodTable& methods, UiContextDeps deps);

}  // namespace tavolen::core::places
