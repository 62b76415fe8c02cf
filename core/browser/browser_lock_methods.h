#pragma once

#include <memory>

#include "core/browser/browser_lock_store.h"
#include "core/resources/resource_registry.h"
#include "core/server/component.h"
#include "core/server/method_table.h"
#include "core/ui_context/ui_context_store.h"

namespace tavolen::core::browser {

// The user takes the browser tab the interface shows as active
// ("browser.tab/" and its number, 0 when the interface reported none) from
// whoever holds it. Without a registry nothing happens. The interface
// context is read before the registry is locked.
void user_take_browser(resources::SharedResourceRegistry* registry,
                       const ui_context::UiContextStore* context);

// The user hands back every browser tab it holds: their records go, and the
// next agent claim takes them. Without a registry nothing happens.
void user_release_browser(resources::SharedResourceRegistry* registry);

// What the browser-lock methods use; only the lock is needed, the tabs'
// ownership moves with it when the registry is there.
struct BrowserLockDeps {
  server::Needed<std::shared_ptr<BrowserLockStore>, "no browser-lock store"> browser_lock{};
  std::shared_ptr<resources::SharedResourceRegistry> resources{};
  std::shared_ptr<ui_context::UiContextStore> ui_context{};
};

// Binds "browser/lock" (the user holds the browser and takes its active
// tab), "browser/unlock" (nobody holds it and the user hands its tabs back)
// and "browser/status" (no change). None reads params; each answers the
// lock's {state, pill} as it stands afterwards.
void bind_browser_lock_methods(server::MethodTable& methods, BrowserLockDeps deps);

}  // namespace tavolen::core::browser
