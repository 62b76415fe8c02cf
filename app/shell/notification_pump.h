#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

#include "client/core_client.h"
#include "runtime/executor.h"

namespace tavolen::app {

// Where the pump delivers. The pane handlers run on the pump's task, one
// command at a time and in order, so they must return without waiting:
// work that may wait (a shell to start, a browser to build on the main
// thread) is handed off, and the answer goes back through
// send_command_result later.
class NotificationTargets {
 public:
  virtual ~NotificationTargets() = default;
  // Sends an interface event to the page; never blocks.
  virtual void emit(std::string event, nlohmann::json payload) = 0;
  virtual void terminal_command(nlohmann::json params, client::CoreClient client) = 0;
  virtual void browser_command(nlohmann::json params, client::CoreClient client) = 0;
};

// Whether a "browser/command" is for the terminal side: params an object
// whose "action" the terminals bind (terminal_actions.h). An action neither
// the terminals nor the browser binds goes where its refusal has always
// come from: a name in the terminals' "terminal_" family to the terminals
// ("unknown terminal action: ..."), any other to the browser ("unknown
// action: ...").
bool is_terminal_command(const std::optional<nlohmann::json>& params);

// The payload of "tavolen://notification": {"method", "params"}, "params"
// left out when the notification has none.
nlohmann::json notification_payload(const jsonrpc::JsonRpcNotification& notification);

// The application's one consumer of the core's notifications: hands
// "browser/command" to the pane handlers and emits every other notification
// to the page as "tavolen://notification", in the channel's order. Ends when
// the connection ends. Notifications lost by falling behind are gone.
runtime::Awaitable<void> notification_pump(client::NotificationStream stream,
                                           client::CoreClient client,
                                           std::shared_ptr<NotificationTargets> targets);

}  // namespace tavolen::app
