#pragma once

#include <memory>

#include "app/browser/embedded_browser.h"
#include "app/host/command_table.h"
#include "runtime/executor.h"

namespace tavolen::app::browser {

// What the page's browser commands use: the runtime they answer from and
// the browser pane's tab model.
struct BrowserDeps {
  runtime::Executor executor;
  std::shared_ptr<EmbeddedBrowser> browser;
};

// Binds the page's asynchronous browser commands ("browser_tabs",
// "browser_new_tab", "browser_close_tab", "browser_activate_tab",
// "browser_navigate", "browser_nav_action", "browser_set_visible_group",
// "browser_sync"). Those that may build a browser run on the blocking pool,
// since they wait for the main thread to build it; the others only take the
// tab model's lock and queue work, and run on the runtime.
void bind_browser_page_commands(CommandTable& commands, const BrowserDeps& deps);

}  // namespace tavolen::app::browser
