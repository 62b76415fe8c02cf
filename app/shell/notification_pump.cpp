/*
 * Takes notifications from a stream one by one and sorts them between the terminal pane, the
 * browser pane and the page. notification_pump() picks out "browser/command" and asks
 * is_terminal_command() which pane it is for; other methods are wrapped by notification_payload()
 * and emitted.
 */
#include "app/shell/notification_pump.h"

#include <utility>

#include "app/browser/browser_actions.h"
#include "app/shell/core_commands.h"
#include "app/terminals/terminal_actions.h"

namespace tavolen::app {

bool is_terminal_command(const std::optional<nlohmann::json>& params) {
  if (!params || !params->is_object()) return false;
  const auto action = params->find("action");
  if (action == params->end() || !action->is_string()) return false;
  const auto& name = action->get_ref<const std::string&>();
  // The panes' tables decide first, so a name the browser binds stays there even if it began with
  // "terminal_". The prefix settles only names that neither table knows.
  if (terminals::is_terminal_action(name)) return true;
  if (browser::is_browser_action(name)) return false;
  return name.starts_with("terminal_");
}

nlohmann::json notification_payload(const jsonrpc::JsonRpcNotification& notification) {
  nlohmann::json payload;
  payload["method"] = notification.method;
  // Params that are present but JSON null are kept as "params":null; only an absent optional
  // leaves the key out.
  if (notification.params) payload["params"] = *notification.params;
  return payload;
}

runtime::Awaitable<void> notification_pump(client::NotificationStream stream,
                                           client::CoreClient client,
                                           std::shared_ptr<NotificationTargets> targets) {
  for (;;) {
    auto next = stream.next_notification();
    // Bound to a local first: g++ 12 miscompiles a co_await in a condition.
    auto notification = co_await std::move(next);
    if (!notification) break;
    if (notification->method == "browser/command") {
      const bool terminal = is_terminal_command(notification->params);
      // A command without params is still delivered, as JSON null, and goes to the browser because
      // is_terminal_command() is false for it.
      auto params = notification->params.value_or(nlohmann::json());
      if (terminal) {
        targets->terminal_command(std::move(params), client);
      } else {
        targets->browser_command(std::move(params), client);
      }
      continue;
    }
    targets->emit(kNotificationEvent, notification_payload(*notification));
  }
}

}  // namespace tavolen::app
