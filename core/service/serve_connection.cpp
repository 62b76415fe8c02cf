#include "core/service/serve_connection.h"

#include <utility>
#include <variant>
#include <vector>

#include "base/log.h"
#include "core/resources/ownership_snapshot.h"
#include "core/service/route_request.h"
#include "runtime/task.h"

namespace tavolen::core::service {

namespace {

using jsonrpc::JsonRpcNotification;
using jsonrpc::JsonRpcRequest;
using runtime::Awaitable;

// Turns each item of a component's channel into one notification, built when
// it is sent (so a snapshot is as fresh as it can be). Items the forwarder
// fell behind on are skipped without a trace; it ends when the component or
// the peer goes.
template <class Item, class Notify>
Awaitable<void> forward_channel(runtime::BroadcastReceiver<Item> items,
                                transport::ConnectionSender out, Notify notify) {
  for (;;) {
    auto receiving = items.recv();
    auto item = co_await std::move(receiving);
    if (!item) co_return;
    auto sending = out.send(notify(std::move(*item)));
    const auto sent = co_await std::move(sending);
    if (!sent) co_return;
  }
}

// The service's own notifications are complete already.
JsonRpcNotification as_published(JsonRpcNotification notification) { return notification; }

JsonRpcNotification pane_command(nlohmann::json command) {
  return {"browser/command", std::move(command)};
}

JsonRpcNotification elicitation_requested(mcp::ElicitationRequestedParams params) {
  return {"mcpElicitation/requested", mcp::to_json(params)};
}

JsonRpcNotification layout_changed(std::int64_t version) {
  return {"ui_layout/changed", nlohmann::json{{"version", version}}};
}

JsonRpcNotification series_changed(std::string name) {
  return {"widget_data/changed", nlohmann::json{{"name", std::move(name)}}};
}

JsonRpcNotification cell_changed(std::string cell_id) {
  return {"code_mode/changed", nlohmann::json{{"cellId", std::move(cell_id)}}};
}

JsonRpcNotification approval_added(std::int64_t id) {
  return {"approvals/added", nlohmann::json{{"id", id}}};
}

// The forwarders of one connection, started in a fixed order, each
// subscribed before the first message is read so that nothing published
// from here on is missed. A forwarder whose source the service lacks is not
// started; the service's own channel is always forwarded.
std::vector<runtime::Task<void>> start_forwarders(const runtime::Executor& executor,
                                                  const TavolenService& service,
                                                  const transport::Connection& connection) {
  std::vector<runtime::Task<void>> forwarders;
  auto start = [&](Awaitable<void> forwarder) {
    forwarders.push_back(runtime::spawn(executor, std::move(forwarder)));
  };
  const auto& dashboard = service.dashboard();
  if (dashboard.ui_layout) {
    start(forward_channel(dashboard.ui_layout->subscribe(), connection.sender(), layout_changed));
  }
  if (dashboard.widget_data) {
    start(forward_channel(dashboard.widget_data->subscribe(), connection.sender(), series_changed));
  }
  if (dashboard.code_mode) {
    start(forward_channel(dashboard.code_mode->subscribe(), connection.sender(), cell_changed));
  }
  // The browser-lock forwarder starts here once its store joins the service.
  if (service.webview()) {
    start(forward_channel(service.webview()->subscribe(), connection.sender(), pane_command));
  }
  // The skills and vault watchers start here once their watchers exist.
  if (service.mcp()) {
    start(forward_channel(service.mcp()->elicitation()->subscribe(), connection.sender(),
                          elicitation_requested));
  }
  if (service.approvals()) {
    start(forward_channel(service.approvals()->subscribe(), connection.sender(), approval_added));
  }
  // The agent registry's events are forwarded here once it joins the service.
  start(forward_channel(service.subscribe_events(), connection.sender(), as_published));
  if (const auto& resources = service.resources()) {
    auto changes = resources->with(
        [](const resources::ResourceRegistry& registry) { return registry.subscribe(); });
    auto snapshot = [resources](resources::OwnershipChanged) {
      return JsonRpcNotification{"resource/ownership",
                                 protocol::to_json(resources::ownership_snapshot(*resources))};
    };
    start(forward_channel(std::move(changes), connection.sender(), std::move(snapshot)));
  }
  return forwarders;
}

}  // namespace

Awaitable<std::uint64_t> serve_until_closed(std::shared_ptr<TavolenService> service,
                                            transport::Connection& connection) {
  const runtime::Executor executor = co_await boost::asio::this_coro::executor;
  // Held until the loop ends: the connection goes with it, so their sends
  // would fail from then on anyway.
  const auto forwarders = start_forwarders(executor, *service, connection);
  std::uint64_t requests = 0;
  // Every awaited operation is built in a named local first (the co_await
  // rule of runtime/executor.h).
  for (;;) {
    auto next = connection.recv();
    auto message = co_await std::move(next);
    if (!message) break;
    if (auto* request = std::get_if<JsonRpcRequest>(&*message)) {
      ++requests;
      auto routing = route_request(service, std::move(*request), connection.sender());
      co_await std::move(routing);
    } else if (auto* notification = std::get_if<JsonRpcNotification>(&*message)) {
      auto handling = service->methods().notify(std::move(notification->method),
                                                std::move(notification->params));
      auto ignored = co_await std::move(handling);
      if (!ignored) base::log().debug("client notification failed: {}", ignored.error().message);
    }
    // Responses and errors from the client answer nothing the core asked.
  }
  co_return requests;
}

Awaitable<void> serve_connection(std::shared_ptr<TavolenService> service,
                                 transport::Connection connection) {
  auto serving = serve_until_closed(std::move(service), connection);
  co_await std::move(serving);
}

}  // namespace tavolen::core::service
