#include "core/browser/browser_lock_notifications.h"

namespace tavolen::core::browser {

void add_browser_lock_notifications(server::NotificationSources& sources,
                                    const std::shared_ptr<BrowserLockStore>& lock) {
  if (!lock) return;
  // The pill is the announced state's own, not the store's when the
  // notification leaves: a lock and an unlock in quick succession must not
  // reach the interface as a held state with the idle pill.
  sources.add_channel(
      [lock] { return lock->subscribe(); },
      [](BrowserLockState state) {
        return jsonrpc::JsonRpcNotification{"browser/changed", to_json(status_of(state))};
      });
}

}  // namespace tavolen::core::browser
