#pragma once

#include "core/browser/browser_methods.h"
#include "core/server/notification_sources.h"

namespace tavolen::core::browser {

// Adds "browser/command": each command the core sends a pane, as the bridge
// announces it (nothing without the bridge).
void add_browser_notifications(server::NotificationSources& sources, const BrowserDeps& deps);

}  // namespace tavolen::core::browser
