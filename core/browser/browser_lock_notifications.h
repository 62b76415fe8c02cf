#pragma once

#include <memory>

#include "core/browser/browser_lock_store.h"
#include "core/server/notification_sources.h"

namespace tavolen::core::browser {

// Adds "browser/changed" {state, pill}: each state the lock announces, with
// that state's own pill (nothing without the lock).
void add_browser_lock_notifications(server::NotificationSources& sources,
                                    const std::shared_ptr<BrowserLockStore>& lock);

}  // namespace tavolen::core::browser
