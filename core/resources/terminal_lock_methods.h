#pragma once

#include <functional>
#include <memory>

#include "core/resources/resource_registry.h"
#include "core/server/method_table.h"
#include "core/ui_context/ui_context_store.h"

namespace tavolen::core::resources {

// The user takes the terminal the interface shows as active ("terminal/"
// and its number, 0 when the interface reported none) from whoever holds
// it. Without a registry nothing happens. The interface context is read
// before the registry is locked.
void user_take_terminal(SharedResourceRegistry* registry,
                        const ui_context::UiContextStore* context);

// The user hands back every terminal it holds: their records go, and the
// next agent claim takes them. Without a registry nothing happens.
void user_release_terminal(SharedResourceRegistry* registry);

// What "terminal/lock" and "terminal/unlock" use; either may be absent.
struct TerminalLockDeps {
  std::shared_ptr<SharedResourceRegistry> resources;
  std::shared_ptr<ui_context::UiContextStore> ui_context;
};

// Binds "terminal/lock" (the user takes the active terminal) and
// "terminal/unlock" (the user hands its terminals back); both read no
// params and answer null.
void bind_terminal_lock_methods(server::MethodTable& methods, TerminalLockDeps deps);

}  // namespace tavolen::core::resources
