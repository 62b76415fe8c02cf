/*
 * Streams the bridge's pane commands to connections as "browser/command" notifications, each
 * command becoming the params as it stands.
 */
#include "core/browser/browser_notifications.h"

#include <utility>

namespace tavolen::core::browser {
namespace {

jsonrpc::JsonRpcNotification pane_command(nlohmann::json command) {
  return {"browser/command", std::move(command)};
}

}  // namespace

void add_browser_notifications(server::NotificationSources& sources, const BrowserDeps& deps) {
  if (!deps.panes) return;
  // The lambda shares ownership of the bridge, so it can subscribe after `deps` is gone.
  sources.add_channel([bridge = deps.panes] { return bridge->subscribe(); }, pane_command);
}

}  // namespace tavolen::core::browser
