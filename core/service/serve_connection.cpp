#include "core/service/serve_connection.h"

#include <utility>
#include <variant>
#include <vector>

#include "base/log.h"
#include "core/service/route_request.h"
#include "runtime/task.h"

namespace tavolen::core::service {

namespace {

using jsonrpc::JsonRpcNotification;
using jsonrpc::JsonRpcRequest;
using runtime::Awaitable;

// Sends every notification of the service's own channel to the peer, until
// the channel closes or the connection stops taking them.
Awaitable<void> forward_service_events(runtime::BroadcastReceiver<JsonRpcNotification> events,
                                       transport::ConnectionSender out) {
  for (;;) {
    auto receiving = events.recv();
    auto notification = co_await std::move(receiving);
    if (!notification) co_return;
    auto sending = out.send(std::move(*notification));
    const auto sent = co_await std::move(sending);
    if (!sent) co_return;
  }
}

// Sends every pane command of the bridge to the peer as "browser/command",
// skipping those it fell behind on; ends when the bridge or the peer goes.
Awaitable<void> forward_pane_commands(runtime::BroadcastReceiver<nlohmann::json> commands,
                                      transport::ConnectionSender out) {
  for (;;) {
    auto receiving = commands.recv();
    auto command = co_await std::move(receiving);
    if (!command) co_return;
    auto sending = out.send(JsonRpcNotification{"browser/command", std::move(*command)});
    const auto sent = co_await std::move(sending);
    if (!sent) co_return;
  }
}

// The forwarders of one connection, each subscribed before the first message
// is read so that nothing published from here on is missed. A forwarder
// whose source the service lacks is not started.
std::vector<runtime::Task<void>> start_forwarders(const runtime::Executor& executor,
                                                  const TavolenService& service,
                                                  const transport::Connection& connection) {
  std::vector<runtime::Task<void>> forwarders;
  forwarders.push_back(runtime::spawn(
      executor, forward_service_events(service.subscribe_events(), connection.sender())));
  if (service.webview()) {
    forwarders.push_back(runtime::spawn(
        executor, forward_pane_commands(service.webview()->subscribe(), connection.sender())));
  }
  // The forwarders of the layout, widget data, code-mode, browser, skills,
  // spaces, vault, approvals, agents, resources and elicitations sources
  // start here as their components join the service.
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
      auto handling = service->dispatcher().handle_request(std::move(notification->method),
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
