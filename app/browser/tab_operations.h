#pragma once

// The interface's commands on the browser pane. Each answers with nothing
// (null to the page) or an error, whose own text the page is shown;
// browser_tabs with the snapshot.
// browser_new_tab, browser_close_tab, browser_activate_tab and browser_sync
// may build a browser and then block until the main thread has built it:
// they run on the blocking pool, never on the main thread.

#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "app/browser/embedded_browser.h"
#include "app/browser/pane_host.h"
#include "base/error.h"

namespace tavolen::app::browser {

using BrowserResult = std::expected<void, base::Error>;

// The visible group's active tab loads `url` (an absolute URL).
BrowserResult browser_navigate(EmbeddedBrowser& browser, const std::string& url);
// Opens `url` (the default page when absent or blank) in the visible group.
// A burst of default requests for an empty group opens one tab.
BrowserResult browser_new_tab(EmbeddedBrowser& browser, const std::optional<std::string>& url);
// Closes the tab; an unknown id is ignored.
void browser_close_tab(EmbeddedBrowser& browser, std::uint64_t id);
nlohmann::json browser_tabs(EmbeddedBrowser& browser);
// Makes the tab of the visible group active, rebuilding it if discarded.
BrowserResult browser_activate_tab(EmbeddedBrowser& browser, std::uint64_t id);
// Shows another group's tabs; a group without tabs is refused silently.
void browser_set_visible_group(EmbeddedBrowser& browser, const std::string& group);
// "back", "forward" or "reload" in the visible group's active tab.
BrowserResult browser_nav_action(EmbeddedBrowser& browser, const std::string& action);
// The interface's pane moved, was shown or was hidden: lays the views out
// and, when the pane is shown with no tab to show, opens the default page.
BrowserResult browser_sync(EmbeddedBrowser& browser, PaneRect rect, bool visible);

}  // namespace tavolen::app::browser
