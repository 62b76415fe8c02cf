#pragma once

#include <memory>

#include "core/panes/pane_bridge.h"
#include "core/server/method_table.h"

namespace tavolen::core::browser {

// What the browser methods use: the panes' command channel.
struct BrowserDeps {
  std::shared_ptr<panes::PaneBridge> panes{};
};

// Binds "browser/commandResult": a pane's answer to a command the core
// sent it.
void bind_browser_methods(server::MethodTable& methods, BrowserDeps deps);

}  // namespace tavolen::core::browser
